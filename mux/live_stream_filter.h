// Turns what a device stream's callbacks deliver into clean media for a
// container or a payloader:
//  - nothing before the first stream description; a changed description
//    starts a new format at its first key frame (audio of the new format
//    waits for it);
//  - the TCP receiver's start pictures (copies of one still key frame that
//    stand in for every frame of the first seconds, followed by the first
//    real key frame) are left out: back-to-back copies of one key frame are
//    dropped, and after a (re)connection the first key frame is held until
//    the next frame shows whether it was the last start picture (another
//    key frame follows) or real (anything else follows);
//  - after a UDP loss the next frame is left out (it may be cut short) and
//    video waits for the next intact key frame, as it does after a
//    reconnection or frames dropped upstream;
//  - timestamps go through a StreamTimeline.
// Not thread-safe: one thread feeds it and receives its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

#include "mux/media_packet.h"
#include "mux/stream_format.h"
#include "mux/stream_timeline.h"

namespace zevrin {

class CleanStreamSink {
public:
    virtual ~CleanStreamSink() = default;
    // A format starts; its first packet follows (a key frame when it has video).
    virtual void onFormat(const StreamFormat& format) = 0;
    virtual void onPacket(MediaPacket&& packet) = 0;
};

struct FilterCounters {
    uint64_t startPictures = 0;  // start pictures left out
    uint64_t skipped = 0;        // frames before a description or a key frame, damaged or unusable
    uint64_t losses = 0;         // loss events
    uint64_t reconnections = 0;  // receive phases that ended
};

class LiveStreamFilter {
public:
    LiveStreamFilter(CleanStreamSink& sink, TimestampUnit unit, int64_t maxGapUs = 10'000'000);

    void onEvent(int32_t event);
    void onStreamInfo(const StreamInfo& info);
    void onFrame(DeviceFrame&& frame);
    // The end of a receive phase (event 3 and the closed callback both mean it).
    void onClosed();
    // Frames were lost before they reached the filter (a full queue).
    void onGap();
    // The stream ends: hands on what is still waiting.
    void flush();

    const FilterCounters& counters() const { return counters_; }
    const StreamTimeline& timeline() const { return timeline_; }

private:
    // Frames wait here while the timestamp unit is still unknown.
    static constexpr size_t kMaxWaiting = 64;
    using Pending = std::variant<StreamFormat, DeviceFrame>;

    void emit(DeviceFrame&& frame);
    void deliver();
    void dropHeld();
    bool isBackToBackCopy(const DeviceFrame& frame);

    CleanStreamSink& sink_;
    StreamTimeline timeline_;
    FilterCounters counters_;
    std::optional<StreamFormat> current_;  // format of what was handed on
    std::optional<StreamFormat> pending_;  // described, waiting for its first frame
    bool needKey_ = true;                  // video waits for an intact key frame
    bool damaged_ = false;                 // the next frame follows a loss
    bool expectStartPictures_ = true;      // hold key frames until proven real
    bool phaseOpen_ = false;               // a receive phase runs
    std::optional<DeviceFrame> held_;
    bool lastWasKey_ = false;
    size_t lastKeyHash_ = 0;
    size_t lastKeySize_ = 0;
    std::deque<Pending> waiting_;
};

}  // namespace zevrin
