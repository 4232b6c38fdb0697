// The packet scan shared by both transports. Over a region of n bytes it
// examines a packet at p only while more than 24 bytes remain (p + 24 < n),
// resynchronises on the magic, stops at the first incomplete packet and
// returns how many bytes from the front were consumed.
#pragma once

#include <cstdint>
#include <cstring>

#include "stream/packet_header.h"

namespace zevrin {

// The first offset in [from, limit) that starts the magic, or limit. Every
// offset below limit has at least four bytes behind it. memchr finds the
// candidates for the first magic byte, so long runs of noise are crossed at
// memory speed; the result is the same as trying every offset in turn.
inline int32_t FindPacketMagic(const uint8_t* bytes, int32_t from, int32_t limit) {
    constexpr uint8_t kFirstMagicByte = PACKET_MAGIC & 0xFF;
    while (from < limit) {
        const void* hit = std::memchr(bytes + from, kFirstMagicByte, static_cast<size_t>(limit - from));
        if (hit == nullptr) {
            return limit;
        }
        const auto candidate = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (HasPacketMagic(bytes + candidate)) {
            return candidate;
        }
        from = candidate + 1;
    }
    return limit;
}

// Calls handle(header, payload) for every complete packet and returns the
// count consumed: the offset of the first byte that is left for later (an
// incomplete packet, or the last 24 or fewer unscanned bytes).
template <typename Handler>
int32_t ScanPackets(const uint8_t* bytes, int32_t n, Handler&& handle) {
    int32_t p = 0;
    while (n - p > kPacketHeaderSize) {
        // Offsets that may start a header to examine: p + 24 < n.
        const int32_t limit = n - kPacketHeaderSize;
        p = FindPacketMagic(bytes, p, limit);
        if (p == limit) {
            break;
        }
        const PacketHeader header = ReadPacketHeader(bytes + p);
        // Payload must fit behind the header; no addition that could overflow.
        if (header.length > static_cast<uint32_t>(n - p - kPacketHeaderSize)) {
            break;
        }
        handle(header, bytes + p + kPacketHeaderSize);
        p += kPacketHeaderSize + static_cast<int32_t>(header.length);
    }
    return p;
}

}  // namespace zevrin
