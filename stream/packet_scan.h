// The packet scan shared by both transports. Over a region of n bytes it
// examines a packet at p only while more than 24 bytes remain (p + 24 < n),
// resynchronises on the magic, stops at the first incomplete packet and
// returns how many bytes from the front were consumed.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream/packet_header.h"

namespace zevrin {

// Both finders below return the first offset in [from, limit) that starts
// the magic, or limit, exactly as trying every offset in turn would. Every
// offset below limit must have at least 24 bytes behind it (limit = n - 24).

// Portable: memchr looks for the magic's third byte, 0x16. It occurs once in
// the magic (so a hit names one candidate offset) and is rare in text, unlike
// the first byte, 0x20, a space.
inline int32_t FindPacketMagicWithMemchr(const uint8_t* bytes, int32_t from, int32_t limit) {
    constexpr int32_t kKeyOffset = 2;
    constexpr uint8_t kKeyByte = (PACKET_MAGIC >> (8 * kKeyOffset)) & 0xFF;
    while (from < limit) {
        const void* hit = std::memchr(bytes + from + kKeyOffset, kKeyByte, static_cast<size_t>(limit - from));
        if (hit == nullptr) {
            return limit;
        }
        const auto candidate = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes) - kKeyOffset;
        if (HasPacketMagic(bytes + candidate)) {
            return candidate;
        }
        from = candidate + 1;
    }
    return limit;
}

#if defined(__SSE2__)
// SSE2: a candidate wherever the magic's second and third bytes (0x05 0x16)
// both match, 16 offsets per compare and 64 per branch. Unlike a single-byte
// memchr this does not slow down on noise dense with one of the magic's bytes.
inline uint32_t MagicCandidates16(const uint8_t* at, __m128i second, __m128i third) {
    const __m128i atSecond = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i atThird = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atSecond, second), _mm_cmpeq_epi8(atThird, third))));
}

inline int32_t FindPacketMagicWithSse2(const uint8_t* bytes, int32_t from, int32_t limit) {
    const __m128i second = _mm_set1_epi8(static_cast<char>((PACKET_MAGIC >> 8) & 0xFF));
    const __m128i third = _mm_set1_epi8(static_cast<char>((PACKET_MAGIC >> 16) & 0xFF));
    // Every load ends before offset from + 18 + 48 <= limit + 2 < n.
    while (limit - from >= 64) {
        const uint64_t candidates = static_cast<uint64_t>(MagicCandidates16(bytes + from, second, third)) |
                                    static_cast<uint64_t>(MagicCandidates16(bytes + from + 16, second, third)) << 16 |
                                    static_cast<uint64_t>(MagicCandidates16(bytes + from + 32, second, third)) << 32 |
                                    static_cast<uint64_t>(MagicCandidates16(bytes + from + 48, second, third)) << 48;
        for (uint64_t mask = candidates; mask != 0; mask &= mask - 1) {
            const int32_t candidate = from + __builtin_ctzll(mask);
            if (HasPacketMagic(bytes + candidate)) {
                return candidate;
            }
        }
        from += 64;
    }
    for (; limit - from >= 16; from += 16) {
        for (uint32_t mask = MagicCandidates16(bytes + from, second, third); mask != 0; mask &= mask - 1) {
            const int32_t candidate = from + __builtin_ctz(mask);
            if (HasPacketMagic(bytes + candidate)) {
                return candidate;
            }
        }
    }
    for (; from < limit; ++from) {
        if (HasPacketMagic(bytes + from)) {
            return from;
        }
    }
    return limit;
}
#endif

inline int32_t FindPacketMagic(const uint8_t* bytes, int32_t from, int32_t limit) {
#if defined(__SSE2__)
    return FindPacketMagicWithSse2(bytes, from, limit);
#else
    return FindPacketMagicWithMemchr(bytes, from, limit);
#endif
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
