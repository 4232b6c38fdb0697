/*
 * Serializes stream headers and description payloads byte by byte, least significant first, so
 * output is the same on any host. WriteHeader fills a fixed buffer; the Append and Packet
 * functions write into the tail of a vector or string, and AppendPacket first sets the length from
 * the payload.
 */
#include "common/stream_packet.h"

#include <algorithm>

namespace zevrin::stream_packet {
namespace {

// Writes the low `bytes` bytes of value, lowest first: 0x0102 with 2 bytes gives 02 01, and higher
// bytes are dropped.
void PutLe(uint8_t* at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void WriteHeader(uint8_t* at, const Header& header) {
    PutLe(at, PACKET_MAGIC, 4);
    // Type goes in the high nibble and flags in the low, each masked to four bits: type 2 with
    // flags 3 gives 0x23.
    at[4] = static_cast<uint8_t>(((static_cast<uint32_t>(header.type) & 0xF) << 4) | (header.flags & 0xF));
    // Three zero bytes keep the length at offset 8.
    PutLe(at + 5, 0, 3);
    PutLe(at + 8, header.length, 4);
    PutLe(at + 12, header.sequence, 4);
    PutLe(at + 16, header.timestamp, 8);
}

void AppendHeader(std::vector<uint8_t>& out, const Header& header) {
    out.resize(out.size() + kHeaderSize);
    WriteHeader(out.data() + out.size() - kHeaderSize, header);
}

void AppendHeader(std::string& out, const Header& header) {
    uint8_t bytes[kHeaderSize];
    WriteHeader(bytes, header);
    out.append(reinterpret_cast<const char*>(bytes), kHeaderSize);
}

void AppendPacket(std::vector<uint8_t>& out, Header header, std::span<const uint8_t> payload) {
    // The caller's length is replaced by the payload size; a size above UINT32_MAX keeps only its
    // low 32 bits.
    header.length = static_cast<uint32_t>(payload.size());
    AppendHeader(out, header);
    out.insert(out.end(), payload.begin(), payload.end());
}

void AppendPacket(std::string& out, Header header, std::string_view payload) {
    header.length = static_cast<uint32_t>(payload.size());
    AppendHeader(out, header);
    out.append(payload);
}

std::string Packet(const Header& header, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    AppendPacket(out, header, payload);
    return out;
}

std::vector<uint8_t> EncodeDescription(const StreamInfo& info) {
    std::vector<uint8_t> out(kDescriptionSize);
    // A negative value keeps its two's complement bits under the mask: -1 with 0xF gives 0xF.
    const auto field = [](int32_t value, uint32_t mask) { return static_cast<uint32_t>(value) & mask; };
    PutLe(out.data(), field(info.hasVideo, 0xF), 4);
    PutLe(out.data() + 4, field(info.width, 0xFFFF), 2);
    PutLe(out.data() + 6, field(info.height, 0xFFFF), 2);
    PutLe(out.data() + 8, field(info.videoCodec, 0xF), 4);
    PutLe(out.data() + 12, field(info.sampleRate, 0xFFFF), 2);
    PutLe(out.data() + 14, field(info.audioWord, 0xFFFF), 2);
    // Codec in bits 0-3, audio bits in 4-9, channel mode in 10-11: codec 2, 16 bits and mode 1
    // give 2 | 256 | 1024 = 0x502.
    PutLe(out.data() + 16,
          field(info.audioCodec, 0xF) | field(info.audioBits, 0x3F) << 4 | field(info.channelMode, 0x3) << 10, 4);
    return out;
}

std::string DescriptionString(const StreamInfo& info) {
    const std::vector<uint8_t> bytes = EncodeDescription(info);
    return std::string(bytes.begin(), bytes.end());
}

StreamInfo VideoWithAac(int32_t width, int32_t height, int32_t videoCodec, int32_t audioWord) {
    StreamInfo info{};
    info.hasVideo = 1;
    info.width = width;
    info.height = height;
    info.videoCodec = videoCodec;
    info.sampleRate = 48000;
    info.audioWord = audioWord;
    info.audioCodec = 2;
    info.audioBits = 16;
    info.channelMode = 1;
    return info;
}

}  // namespace zevrin::stream_packet
