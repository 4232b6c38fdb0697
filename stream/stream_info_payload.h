// The stream description carried by a type-10 packet: its first 20 payload
// bytes, read into a StreamInfo.
#pragma once

#include <cstdint>

#include "zevrin/netsdk.h"

namespace zevrin {

inline constexpr int32_t kStreamInfoPayloadSize = 20;

// Reads at most `available` bytes from payload; a field that lies (partly)
// beyond them reads as if those bytes were 0.
StreamInfo ReadStreamInfo(const uint8_t* payload, int64_t available);

}  // namespace zevrin
