#include "packet_builder.h"

namespace zevrin::test {
namespace {

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

PacketBuilder& PacketBuilder::Packet(const PacketFields& fields, const std::vector<uint8_t>& payload) {
    PutLe(bytes_, PACKET_MAGIC, 4);
    bytes_.push_back(static_cast<uint8_t>((fields.type << 4) | (fields.flags & 0xF)));
    PutLe(bytes_, 0, 3);
    PutLe(bytes_, fields.overrideLength ? fields.length : payload.size(), 4);
    PutLe(bytes_, fields.sequence, 4);
    PutLe(bytes_, fields.timestamp, 8);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
}

PacketBuilder& PacketBuilder::Noise(size_t count) {
    for (size_t i = 0; i < count; ++i) {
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
        payload[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return payload;
}

std::vector<uint8_t> StreamInfoPayload(const StreamInfo& info) {
    std::vector<uint8_t> out;
    PutLe(out, static_cast<uint32_t>(info.hasVideo), 4);
    PutLe(out, static_cast<uint32_t>(info.width), 2);
    PutLe(out, static_cast<uint32_t>(info.height), 2);
    PutLe(out, static_cast<uint32_t>(info.videoCodec), 4);
    PutLe(out, static_cast<uint32_t>(info.sampleRate), 2);
    PutLe(out, static_cast<uint32_t>(info.audioWord), 2);
    const uint32_t audio = (static_cast<uint32_t>(info.audioCodec) & 0xF) |
                           ((static_cast<uint32_t>(info.audioBits) & 0x3F) << 4) |
                           ((static_cast<uint32_t>(info.channelMode) & 0x3) << 10);
    PutLe(out, audio, 4);
    return out;
}

StreamInfo MakeStreamInfo(int32_t width, int32_t height, int32_t videoCodec) {
    StreamInfo info{};
    info.hasVideo = 1;
    info.width = width;
    info.height = height;
    info.videoCodec = videoCodec;
    info.sampleRate = 48000;
    info.audioWord = 1024;
    info.audioCodec = 2;
    info.audioBits = 16;
    info.channelMode = 1;
    return info;
}

}  // namespace zevrin::test
