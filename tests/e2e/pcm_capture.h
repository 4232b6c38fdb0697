// Reads what SDL's disk audio driver wrote and finds the tone in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin::test {

// Interleaved signed 16-bit samples from a capture file.
std::vector<int16_t> ReadCapture(const std::string& path);

// The dominant frequency of channel 0 over the loud part of the capture
// (rising zero crossings per second), or 0 when it is silent.
double ToneFrequency(const std::vector<int16_t>& samples, int channels, int sampleRate);

}  // namespace zevrin::test
