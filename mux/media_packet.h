// Frames on their way from the device to a container or a payloader.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "zevrin/netsdk.h"

namespace zevrin {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class MediaKind { Video, Audio };

// A frame as the device sent it, copied out of the stream callback.
struct DeviceFrame {
    int32_t type = 0;        // FRAME_TYPE_KEY, FRAME_TYPE_AUDIO or another video type
    uint64_t timestamp = 0;  // the device's clock, in its own unit
    std::vector<uint8_t> data;
    SteadyTime arrival;  // when the callback saw it

    static DeviceFrame Copy(const FrameInfo& frame, SteadyTime arrival);
    MediaKind kind() const { return type == FRAME_TYPE_AUDIO ? MediaKind::Audio : MediaKind::Video; }
    bool isKey() const { return type == FRAME_TYPE_KEY; }
};

// A frame that passed the filter: intact, in a known format, on one
// continuous timeline.
struct MediaPacket {
    MediaKind kind = MediaKind::Video;
    bool key = false;
    int64_t ptsUs = 0;          // microseconds on the stream's continuous timeline
    std::vector<uint8_t> data;  // Annex B access unit, ADTS frame or G.711 bytes
    SteadyTime arrival;
};

}  // namespace zevrin
