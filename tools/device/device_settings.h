// The virtual device's settings: what GET_* reports and SET_* changes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zevrin::device {

struct VideoSettings {
    int codec = 0;  // 0 H.264, 1 HEVC
    int width = 1920;
    int height = 1080;
    int framerate = 25;
    int bitrate = 4096;  // kbit/s
    int rc = 0;          // 0 constant bit rate, other values average bit rate
    int keygop = 50;
    int quality = 4;
    int profile = 1;  // H.264: 0 baseline, 1 main, 2 high
    bool operator==(const VideoSettings&) const = default;
};

struct AudioSettings {
    int enable = 1;
    int codec = 2;  // 0 G.711 mu-law, 1 G.711 A-law, 2 AAC
    int samples = 48000;
    int channel = 2;  // channel count
    int bitwidth = 16;
    int bitrate = 128;  // kbit/s
    bool operator==(const AudioSettings&) const = default;
};

struct DeviceSettings {
    VideoSettings video;
    AudioSettings audio;
};

// Key=value pairs of a request body, keys as sent.
using KeyValues = std::map<std::string, std::string>;

// Applies the keys present in `body` over `current`; keys left out keep their
// value. Returns an empty string on success or the reason of a refusal.
std::string ApplyVideoKeys(const KeyValues& body, VideoSettings& current);
std::string ApplyAudioKeys(const KeyValues& body, AudioSettings& current);

// Shared settings of one device. Streams poll `version()` to notice changes
// and `resetEpoch()` to notice a SYSTEM_RESET.
class SettingsStore {
public:
    explicit SettingsStore(DeviceSettings initial);

    DeviceSettings get() const;
    void setVideo(const VideoSettings& v);
    void setAudio(const AudioSettings& a);
    // Back to the start-up settings; every running stream is dropped.
    void reset();

    uint64_t version() const;
    uint64_t resetEpoch() const;

private:
    mutable std::mutex mutex_;
    const DeviceSettings defaults_;
    DeviceSettings current_;
    uint64_t version_ = 0;
    uint64_t resetEpoch_ = 0;
};

}  // namespace zevrin::device
