// Live audio: a 1 kHz tone encoded as AAC (with ADTS headers) or G.711.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ffmpeg_owners.h"
#include "device_settings.h"
#include "media_frame.h"

namespace zevrin::device {

class AudioEncoder {
public:
    static std::unique_ptr<AudioEncoder> Create(const AudioSettings& settings, std::string& error);

    // Samples per channel in one input frame.
    int frameSamples() const { return frameSamples_; }
    int sampleRate() const { return settings_.samples; }

    // Generates the next frame of the tone and encodes it; appends what the
    // encoder gives back (AAC may hold the first frames back).
    bool encodeNext(std::vector<MediaFrame>& out, std::string& error);

private:
    AudioEncoder() = default;
    AudioSettings settings_;
    int channels_ = 2;
    int frameSamples_ = 0;
    int64_t samplesDone_ = 0;
    bool aac_ = false;
    AvCodecContextPtr context_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
};

}  // namespace zevrin::device
