// Builds stream bytes for the framing tests: packets with any header field,
// stream descriptions in their wire layout, and noise without the magic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/packet_header.h"  // PACKET_MAGIC, PACKET_FLAG_*
#include "zevrin/netsdk.h"

namespace zevrin::test {

inline constexpr uint32_t kWholeFrame = PACKET_FLAG_START | PACKET_FLAG_END;

struct PacketFields {
    int32_t type = 2;
    uint64_t timestamp = 0;
    uint32_t flags = kWholeFrame;
    uint32_t sequence = 0;
    // When set, the header announces this length instead of the payload's.
    bool overrideLength = false;
    uint32_t length = 0;
};

class PacketBuilder {
public:
    PacketBuilder& Packet(const PacketFields& fields, const std::vector<uint8_t>& payload);
    PacketBuilder& Packet(int32_t type, uint64_t timestamp, const std::vector<uint8_t>& payload) {
        return Packet(PacketFields{.type = type, .timestamp = timestamp}, payload);
    }
    // count bytes that never contain the first magic byte.
    PacketBuilder& Noise(size_t count);
    PacketBuilder& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// A payload of count bytes whose values depend on seed (never all zero).
std::vector<uint8_t> Payload(size_t count, uint8_t seed = 1);

// The 20-byte wire form of a stream description.
std::vector<uint8_t> StreamInfoPayload(const StreamInfo& info);

StreamInfo MakeStreamInfo(int32_t width, int32_t height, int32_t videoCodec);

}  // namespace zevrin::test
