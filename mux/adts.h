// ADTS, the framing the device puts before every AAC frame: the header's
// fields, and the AudioSpecificConfig a container wants instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zevrin {

struct AdtsHeader {
    size_t headerSize = 7;  // 9 with a CRC
    size_t frameSize = 0;   // header and payload
    int objectType = 2;     // MPEG-4 audio object type (2 = AAC LC)
    int frequencyIndex = 0;
    int sampleRate = 0;
    int channelConfig = 0;
    int rawBlocks = 1;  // raw data blocks in the frame
};

// The header at the start of `data`, or nothing when it is not one.
std::optional<AdtsHeader> ParseAdts(const uint8_t* data, size_t size);

// The two-byte AudioSpecificConfig of the stream the header describes.
std::vector<uint8_t> AudioSpecificConfig(const AdtsHeader& header);

// Index of `sampleRate` in the MPEG-4 sampling frequency table, or -1.
int AacFrequencyIndex(int sampleRate);

}  // namespace zevrin
