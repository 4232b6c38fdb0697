// ADTS framing for raw AAC frames, so each audio frame decodes on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevrin::device {

// Index of `sampleRate` in the MPEG-4 sampling frequency table, or -1.
int AdtsFrequencyIndex(int sampleRate);

// Appends a 7-byte ADTS header (no CRC) and the raw frame to `out`.
// `objectType` is the MPEG-4 audio object type (2 = AAC LC).
void AppendAdtsFrame(std::vector<uint8_t>& out, const uint8_t* raw, size_t size, int objectType, int sampleRate,
                     int channels);

}  // namespace zevrin::device
