// Cuts elementary streams into the units a decoder takes one at a time, as
// the device sends them: whole pictures of an Annex B stream (cut at access
// unit delimiters), ADTS frames of AAC, fixed slices of G.711.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zevrin::windows_chain {

using Bytes = std::vector<std::uint8_t>;

enum class VideoCodec { H264, Hevc };

Bytes readFile(const std::string& path);

// Every access unit, starting at its delimiter; bytes before the first
// delimiter are dropped.
std::vector<std::span<const std::uint8_t>> splitAccessUnits(std::span<const std::uint8_t> stream, VideoCodec codec);

// Every complete ADTS frame; a truncated or damaged header ends the list.
std::vector<std::span<const std::uint8_t>> splitAdtsFrames(std::span<const std::uint8_t> stream);

std::vector<std::span<const std::uint8_t>> splitFixed(std::span<const std::uint8_t> stream, std::size_t size);

}  // namespace zevrin::windows_chain
