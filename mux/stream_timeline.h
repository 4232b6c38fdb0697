// One continuous microsecond timeline from the device's timestamps.
//
// The device stamps frames with its own clock, in milliseconds (or, on some
// devices, microseconds; the unit is found from the spacing of the first
// frames). The clock may wrap, and after a reconnection the restarted encoder
// may start it anew: a step back, or forward by more than the allowed gap,
// continues the timeline just after the last frame instead.
#pragma once

#include <cstdint>
#include <vector>

#include "mux/media_packet.h"

namespace zevrin {

enum class TimestampUnit { Detect, Milliseconds, Microseconds };

class StreamTimeline {
public:
    // `maxGapUs`: the largest forward step kept as a real pause.
    explicit StreamTimeline(TimestampUnit unit, int64_t maxGapUs = 10'000'000);

    // Notes the timestamp of any frame the device sent, kept or not: the
    // spacing of frames of one kind tells the unit.
    void observe(MediaKind kind, uint64_t timestamp);
    bool unitKnown() const { return unit_ != TimestampUnit::Detect; }
    TimestampUnit unit() const { return unit_; }
    // Settles on milliseconds when the frames seen so far cannot tell.
    void settleUnit();

    // The device reconnected: the next frame must move forward or the
    // timeline is continued after the last frame.
    void markReconnect() { reconnected_ = true; }

    // The frame's place on the timeline, in microseconds; the first frame
    // mapped is at 0. Needs unitKnown().
    int64_t map(uint64_t timestamp);
    // Jumps bridged so far (wraps, restarts, long pauses).
    uint64_t discontinuities() const { return discontinuities_; }

private:
    static constexpr int kDeltasToDecide = 3;
    static constexpr int kFramesBeforeSettling = 50;

    TimestampUnit unit_;
    int64_t maxGapUs_;
    // Unit detection: the last timestamp per kind and the spacings seen.
    bool seen_[2] = {false, false};
    uint64_t last_[2] = {0, 0};
    std::vector<uint64_t> deltas_;
    int observed_ = 0;
    // Mapping: out = baseOut_ + (device microseconds - baseDeviceUs_), taken
    // modulo 2^64 so a wrapping clock never overflows, until a jump.
    bool started_ = false;
    bool reconnected_ = false;
    uint64_t lastDeviceUs_ = 0;
    uint64_t baseDeviceUs_ = 0;
    int64_t baseOut_ = 0;
    int64_t maxOut_ = 0;
    int64_t stepUs_ = 40'000;  // a frame's time, to place the first frame after a jump
    uint64_t discontinuities_ = 0;
};

}  // namespace zevrin
