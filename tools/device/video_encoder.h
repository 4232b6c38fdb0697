// Live H.264 (libx264) or HEVC (libx265) encoding of the test picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ffmpeg_owners.h"
#include "device_settings.h"
#include "media_frame.h"

namespace zevrin::device {

class VideoEncoder {
public:
    // Opens the encoder for `settings`; null with `error` set on failure.
    // `clockStamp`: each picture carries its number (clock_stamp.h).
    static std::unique_ptr<VideoEncoder> Create(const VideoSettings& settings, bool clockStamp, std::string& error);

    // Draws and encodes picture `frameNumber`; appends every Annex B access
    // unit the encoder gives back (type 1 for key frames, 2 otherwise).
    bool encode(int64_t frameNumber, std::vector<MediaFrame>& out, std::string& error);

    const VideoSettings& settings() const { return settings_; }

private:
    VideoEncoder() = default;
    VideoSettings settings_;
    bool clockStamp_ = false;
    AvCodecContextPtr context_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
};

}  // namespace zevrin::device
