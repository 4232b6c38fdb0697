/*
 * Builds stream bytes for the framing tests. Each Packet call appends a header written by
 * stream_packet::AppendHeader and then its payload, and returns the builder so calls chain in
 * order. Noise and Raw append bytes with no header.
 */
#include "packet_builder.h"

#include "common/stream_packet.h"

namespace zevrin::test {

PacketBuilder& PacketBuilder::Packet(const PacketFields& fields, const std::vector<uint8_t>& payload) {
    stream_packet::AppendHeader(
        bytes_, {.type = fields.type,
                 .flags = fields.flags,
                 .length = fields.overrideLength ? fields.length : static_cast<uint32_t>(payload.size()),
                 .sequence = fields.sequence,
                 .timestamp = fields.timestamp});
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
}

PacketBuilder& PacketBuilder::Noise(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Bytes cycle through 'A' to 'Z'; for example, i = 27 gives 0x42.
        bytes_.push_back(static_cast<uint8_t>(0x41 + i % 26));
    }
    return *this;
}

PacketBuilder& PacketBuilder::Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> Payload(size_t count, uint8_t seed) {
    std::vector<uint8_t> payload(count);
    for (size_t i = 0; i < count; ++i) {
        // With seed 1, i = 256 gives 1 + 1792 + 1 = 1794, which truncates to 2.
        payload[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return payload;
}

std::vector<uint8_t> StreamInfoPayload(const StreamInfo& info) { return stream_packet::EncodeDescription(info); }

StreamInfo MakeStreamInfo(int32_t width, int32_t height, int32_t videoCodec) {
    return stream_packet::VideoWithAac(width, height, videoCodec, 1024);
}

}  // namespace zevrin::test
