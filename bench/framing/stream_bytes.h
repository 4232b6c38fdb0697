// Byte streams for the framing benchmark: the packets of a live 1080p H.264
// stream, and noise without packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevrin::bench {

// Packets as a 1080p H.264 encoder at 25 fps and 4 Mbit/s sends them: a key
// frame every 50 frames about 8 times the size of the others, sizes varying
// by +-25 %, and AAC audio at 128 kbit/s (46.875 frames/s). Whole packets
// only, about `bytes` long. Payload bytes never take the value 0xFF.
std::vector<uint8_t> RealisticStream(size_t bytes);

// Random bytes (never 0xFF) without a single packet magic.
std::vector<uint8_t> Noise(size_t bytes);

}  // namespace zevrin::bench
