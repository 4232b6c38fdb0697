// Where a stream's frames come from: the live encoders or a media file.
#pragma once

#include <memory>
#include <string>

#include "device_options.h"
#include "device_settings.h"
#include "media_frame.h"

namespace zevrin::device {

class MediaSource {
public:
    virtual ~MediaSource() = default;

    // The description sent before the first frame and after every change.
    virtual StreamDescription description() const = 0;

    // The next frame, in the order of their due times. `nowMicros` is the
    // stream time now: a live source that has fallen behind skips pictures
    // instead of sending ever later ones.
    virtual bool next(MediaFrame& out, int64_t nowMicros, std::string& error) = 0;

    // Takes new settings from stream time `nowMicros` on. Returns true when
    // the encoders changed (a new description is due).
    // Pictures left out because the encoder fell behind.
    virtual int64_t picturesSkipped() const { return 0; }

    virtual bool applySettings(const DeviceSettings& settings, int64_t nowMicros, std::string& error) = 0;
};

// Live test picture and tone, encoded with `settings`; `clockStamp`: each
// picture carries its number (clock_stamp.h).
std::unique_ptr<MediaSource> CreateLiveSource(const DeviceSettings& settings, std::string& error,
                                              bool clockStamp = false);

// The file's video and audio, looping; settings do not change what it sends.
std::unique_ptr<MediaSource> CreateFileSource(const std::string& path, std::string& error);

// Whether the encoder the video/audio settings need is present.
bool VideoEncoderAvailable(int codec);
bool AudioEncoderAvailable(int codec);

}  // namespace zevrin::device
