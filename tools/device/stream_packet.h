// The 24-byte stream packet header and the stream-information payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_frame.h"

namespace zevrin::device {

inline constexpr uint32_t kPacketMagic = 0x20160520u;
inline constexpr uint8_t kFlagStart = 0x1;
inline constexpr uint8_t kFlagEnd = 0x2;
inline constexpr size_t kHeaderSize = 24;
// Payload bytes per UDP datagram: a packet stays under a 1500-byte MTU.
inline constexpr size_t kUdpPayloadMax = 1400;

// Appends header and payload to `out`.
void AppendPacket(std::vector<uint8_t>& out, int type, uint8_t flags, uint32_t sequence, uint64_t timestamp,
                  const uint8_t* payload, size_t length);

// The 20-byte type-10 payload.
std::vector<uint8_t> EncodeDescription(const StreamDescription& d);

}  // namespace zevrin::device
