// What a live stream carries, as the muxer and the relay see it: the fields
// of a stream description that decide how its frames are packed.
#pragma once

#include <string>

#include "zevrin/netsdk.h"

namespace zevrin {

enum class VideoCodec { H264, Hevc };
enum class AudioCodec { None, G711MuLaw, G711ALaw, Aac };

struct StreamFormat {
    bool hasVideo = true;
    VideoCodec videoCodec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    AudioCodec audioCodec = AudioCodec::None;  // None: no audio, or a codec nobody here reads
    int sampleRate = 0;
    int channels = 0;

    // A sample rate of 0 means no audio; channel mode 0 is mono, others stereo.
    static StreamFormat FromInfo(const StreamInfo& info);

    bool hasAudio() const { return audioCodec != AudioCodec::None; }
    bool isG711() const { return audioCodec == AudioCodec::G711MuLaw || audioCodec == AudioCodec::G711ALaw; }
    bool empty() const { return !hasVideo && !hasAudio(); }
    // "352x288 H.264, audio AAC 48000 Hz stereo", for messages.
    std::string describe() const;
    bool operator==(const StreamFormat&) const = default;
};

const char* VideoCodecName(VideoCodec codec);
const char* AudioCodecName(AudioCodec codec);

}  // namespace zevrin
