// The 24-byte header in front of every stream packet. Fields are
// little-endian and a header may start at any byte offset.
#pragma once

#include <cstdint>

#include "common/stream_wire.h"
#include "zevrin/netsdk.h"

namespace zevrin {

inline constexpr int32_t kPacketHeaderSize = 24;

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t LoadLe64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}

struct PacketHeader {
    uint32_t flags;     // PACKET_FLAG_START, PACKET_FLAG_END (UDP only)
    int32_t type;       // high nibble of byte 4
    uint32_t length;    // payload bytes
    uint32_t sequence;  // UDP only
    uint64_t timestamp;
};

inline bool HasPacketMagic(const uint8_t* p) { return LoadLe32(p) == PACKET_MAGIC; }

// p must hold kPacketHeaderSize bytes.
inline PacketHeader ReadPacketHeader(const uint8_t* p) {
    PacketHeader header;
    header.flags = p[4] & (PACKET_FLAG_START | PACKET_FLAG_END);
    header.type = p[4] >> 4;
    header.length = LoadLe32(p + 8);
    header.sequence = LoadLe32(p + 12);
    header.timestamp = LoadLe64(p + 16);
    return header;
}

}  // namespace zevrin
