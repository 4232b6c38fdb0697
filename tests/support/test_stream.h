// Really encoded device streams for the muxer's tests, made in-process with
// the virtual device's encoders (no network, faster than real time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zevrin/netsdk.h"

namespace zevrin::test {

struct TestFrame {
    int32_t type = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;
    FrameInfo info() const;  // points into data
};

struct StreamSettings {
    int codec = 0;  // 0 H.264, 1 HEVC
    int width = 352;
    int height = 288;
    int fps = 25;
    int keygop = 10;
    int kbitPerSecond = 512;
    int audioCodec = 2;  // 0 mu-law, 1 A-law, 2 AAC, -1 off
    int sampleRate = 48000;
    int channels = 2;
};

struct TestStream {
    StreamInfo info{};
    std::vector<TestFrame> frames;  // in the device's send order
};

// `seconds` of the device's test picture and tone, stamped in milliseconds
// (microseconds when `micro`) from `firstTimestamp`. Empty on failure, with
// `error` set.
TestStream EncodeStream(const StreamSettings& settings, double seconds, uint64_t firstTimestamp, bool micro,
                        std::string& error);

}  // namespace zevrin::test
