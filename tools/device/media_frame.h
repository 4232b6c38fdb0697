// What a media source hands to the stream sender.
#pragma once

#include <cstdint>
#include <vector>

namespace zevrin::device {

inline constexpr int kTypeKeyFrame = 1;
inline constexpr int kTypeVideoFrame = 2;
inline constexpr int kTypeAudioFrame = 3;
inline constexpr int kTypeStreamInfo = 10;

struct MediaFrame {
    int type = kTypeVideoFrame;
    int64_t dueMicros = 0;  // when to send it, counted from the start of the stream
    std::vector<uint8_t> data;
    int64_t picture = -1;  // the live test picture's number (video frames), for --clock
};

// The fields of a stream description (type-10 payload).
struct StreamDescription {
    int hasVideo = 1;
    int width = 0;
    int height = 0;
    int videoCodec = 0;
    int sampleRate = 0;
    int audioWord = 0;
    int audioCodec = 0;
    int audioBits = 0;
    int channelMode = 0;
    bool operator==(const StreamDescription&) const = default;
};

}  // namespace zevrin::device
