// Writes live-stream packets as a device sends them: the 24-byte header
// (magic, type and flags, payload length, sequence, timestamp, all
// little-endian) and the 20-byte stream description payload. The virtual
// device, the tests and the benchmarks all build their streams with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/stream_wire.h"
#include "zevrin/netsdk.h"

namespace zevrin::stream_packet {

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kDescriptionSize = 20;
inline constexpr uint32_t kWholeFrame = PACKET_FLAG_START | PACKET_FLAG_END;

struct Header {
    int type = 2;                  // FRAME_TYPE_*, PACKET_TYPE_INFO or another video type (low four bits)
    uint32_t flags = kWholeFrame;  // low four bits: PACKET_FLAG_* and the reserved ones
    uint32_t length = 0;           // payload bytes the header announces
    uint32_t sequence = 0;
    uint64_t timestamp = 0;
};

// Writes the kHeaderSize header bytes at `at`.
void WriteHeader(uint8_t* at, const Header& header);
void AppendHeader(std::vector<uint8_t>& out, const Header& header);
void AppendHeader(std::string& out, const Header& header);

// Appends a header announcing the payload's size, then the payload.
void AppendPacket(std::vector<uint8_t>& out, Header header, std::span<const uint8_t> payload);
void AppendPacket(std::string& out, Header header, std::string_view payload);
std::string Packet(const Header& header, std::string_view payload);

// The kDescriptionSize-byte payload of a PACKET_TYPE_INFO packet.
std::vector<uint8_t> EncodeDescription(const StreamInfo& info);
std::string DescriptionString(const StreamInfo& info);

// A video description (H.264 unless videoCodec is 1) with AAC stereo 16-bit
// audio at 48 kHz: what most streams in the tests announce.
StreamInfo VideoWithAac(int32_t width, int32_t height, int32_t videoCodec = 0, int32_t audioWord = 0);

}  // namespace zevrin::stream_packet
