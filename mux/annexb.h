// Annex B access units: where the NAL units are, and which carry the
// parameter sets a container needs in its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mux/stream_format.h"

namespace zevrin {

// Calls `unit` for every NAL unit in `data` (start codes of 3 or 4 bytes),
// with the unit's bytes after its start code.
void ForEachNalUnit(const uint8_t* data, size_t size, const std::function<void(const uint8_t*, size_t)>& unit);

// The VPS (HEVC), SPS and PPS units of an access unit, each after a 4-byte
// start code, in the order found; empty when it holds none.
std::vector<uint8_t> ParameterSets(VideoCodec codec, const uint8_t* data, size_t size);

}  // namespace zevrin
