// Real encoded samples for the decoding tests, made with the ffmpeg command
// line in a temporary directory of the test process (on Windows read from
// the folder ZEVRIN_DECODE_SAMPLES names, made before the tests), and split
// into frames the way a device sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/stored_frame.h"

namespace zevrin::test {

struct EncodedFrame {
    std::vector<uint8_t> bytes;
    bool key = false;
};

// How each is made: decode_sample_recipes.inc.
enum class Sample {
    H264,         // 176x144, 10 pictures, key pictures at 0 and 5, no B pictures
    Hevc,         // same for HEVC
    H264TooWide,  // 8208x16, one key picture: wider than the player's bound
    HevcTooWide,  // 8200x64, one key picture
    H264Solid,    // 176x144, 3 key pictures of one colour, kSolidColour
    AacStereo,    // 48 kHz, 1 kHz sine, ADTS
    AacMono,      // 48 kHz, 1 kHz sine, ADTS
    Alaw,         // 8 kHz mono 1 kHz sine, raw
    Mulaw,        // 8 kHz mono 1 kHz sine, raw
};

inline constexpr int kSampleWidth = 176;
inline constexpr int kSampleHeight = 144;
inline constexpr int kSamplePictures = 10;
inline constexpr uint32_t kSolidColour = 0x3080c0;  // H264Solid's, as 0xRRGGBB

// The whole encoded file (made on first use in this process).
const std::vector<uint8_t>& SampleBytes(Sample sample);

// Annex B byte stream split into access units, each with its start codes.
std::vector<EncodedFrame> SplitAnnexB(const std::vector<uint8_t>& stream, bool hevc);
// ADTS stream split into its frames.
std::vector<EncodedFrame> SplitAdts(const std::vector<uint8_t>& stream);

// Shorthands: the sample's frames.
std::vector<EncodedFrame> SampleFrames(Sample sample);

// A payload as the decode worker hands it on: copied, followed by zeroed
// decoder padding.
class PaddedFrame {
public:
    PaddedFrame(const std::vector<uint8_t>& payload, int32_t type);
    const StoredFrame* get() const { return &frame_; }

private:
    std::vector<uint8_t> bytes_;
    StoredFrame frame_{};
};

#ifndef _WIN32
// Runs ffmpeg with `arguments` (output path included); false when it fails.
bool RunFfmpeg(const std::string& arguments);
#endif
// The directory where this process keeps (on Windows: finds) its samples.
const std::string& SampleDirectory();

}  // namespace zevrin::test
