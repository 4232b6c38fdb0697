/*
 * Writes the stream packet header in little-endian order: a 4-byte magic, one byte with the type
 * in the high nibble and flags in the low two bits, three zero bytes, then length, sequence, and
 * the 64-bit timestamp as two halves, low half first. The payload follows. EncodeDescription packs
 * a description into 20 bytes, masking each field to its width.
 */
#include "stream_packet.h"

namespace zevrin::device {
namespace {

// The low byte goes first, so 0x1234 is written as 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

void AppendPacket(std::vector<uint8_t>& out, int type, uint8_t flags, uint32_t sequence, uint64_t timestamp,
                  const uint8_t* payload, size_t length) {
    Put32(out, kPacketMagic);
    out.push_back(static_cast<uint8_t>(((type & 0xF) << 4) | (flags & 0x3)));
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    Put32(out, static_cast<uint32_t>(length));
    Put32(out, sequence);
    Put32(out, static_cast<uint32_t>(timestamp));
    Put32(out, static_cast<uint32_t>(timestamp >> 32));
    if (length > 0) out.insert(out.end(), payload, payload + length);
}

std::vector<uint8_t> EncodeDescription(const StreamDescription& d) {
    std::vector<uint8_t> out;
    // 4 + 2 + 2 + 4 + 2 + 2 + 4 = 20 bytes.
    out.reserve(20);
    Put32(out, static_cast<uint32_t>(d.hasVideo) & 0xF);
    Put16(out, static_cast<uint32_t>(d.width) & 0xFFFF);
    Put16(out, static_cast<uint32_t>(d.height) & 0xFFFF);
    Put32(out, static_cast<uint32_t>(d.videoCodec) & 0xF);
    Put16(out, static_cast<uint32_t>(d.sampleRate) & 0xFFFF);
    Put16(out, static_cast<uint32_t>(d.audioWord) & 0xFFFF);
    // Codec goes in bits 0–3, sample bits in 4–9 and channel mode in 10–11. AAC (2), 16 bits and
    // stereo (1) give 2 + 256 + 1024 = 0x502.
    Put32(out, (static_cast<uint32_t>(d.audioCodec) & 0xF) | ((static_cast<uint32_t>(d.audioBits) & 0x3F) << 4) |
                   ((static_cast<uint32_t>(d.channelMode) & 0x3) << 10));
    return out;
}

}  // namespace zevrin::device
