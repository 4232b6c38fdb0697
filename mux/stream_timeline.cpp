#include "mux/stream_timeline.h"

#include <algorithm>

namespace zevrin {
namespace {
// Consecutive frames of one kind are at most a second apart in milliseconds
// (1 fps video) and at least 5 ms apart in microseconds (120 fps video or
// 20 ms audio frames): 2000 separates the two.
constexpr uint64_t kMicrosecondSpacing = 2000;
// Audio and video may interleave slightly out of order; a step back larger
// than this is a new clock.
constexpr int64_t kBackwardToleranceUs = 500'000;
}  // namespace

StreamTimeline::StreamTimeline(TimestampUnit unit, int64_t maxGapUs) : unit_(unit), maxGapUs_(maxGapUs) {}

void StreamTimeline::observe(MediaKind kind, uint64_t timestamp) {
    const int k = kind == MediaKind::Audio ? 1 : 0;
    if (seen_[k] && timestamp > last_[k] && unit_ == TimestampUnit::Detect) {
        deltas_.push_back(timestamp - last_[k]);
        if (static_cast<int>(deltas_.size()) >= kDeltasToDecide) settleUnit();
    }
    seen_[k] = true;
    last_[k] = timestamp;
    if (unit_ == TimestampUnit::Detect && ++observed_ >= kFramesBeforeSettling) settleUnit();
}

void StreamTimeline::settleUnit() {
    if (unit_ != TimestampUnit::Detect) return;
    if (deltas_.empty()) {
        unit_ = TimestampUnit::Milliseconds;
        return;
    }
    std::vector<uint64_t> sorted = deltas_;
    std::sort(sorted.begin(), sorted.end());
    const uint64_t median = sorted[sorted.size() / 2];
    unit_ = median >= kMicrosecondSpacing ? TimestampUnit::Microseconds : TimestampUnit::Milliseconds;
}

int64_t StreamTimeline::map(uint64_t timestamp) {
    if (unit_ == TimestampUnit::Detect) settleUnit();
    // Unsigned arithmetic wraps; the difference read as signed is the step.
    const uint64_t deviceUs = unit_ == TimestampUnit::Milliseconds ? timestamp * 1000u : timestamp;
    if (!started_) {
        started_ = true;
        lastDeviceUs_ = deviceUs;
        baseDeviceUs_ = deviceUs;
        baseOut_ = 0;
        maxOut_ = 0;
        return 0;
    }
    const int64_t step = static_cast<int64_t>(deviceUs - lastDeviceUs_);
    const bool jump = step < -kBackwardToleranceUs || step > maxGapUs_ || (reconnected_ && step <= 0);
    reconnected_ = false;
    int64_t out;
    if (jump) {
        ++discontinuities_;
        out = maxOut_ + stepUs_;
        baseDeviceUs_ = deviceUs;
        baseOut_ = out;
    } else {
        out = baseOut_ + static_cast<int64_t>(deviceUs - baseDeviceUs_);
    }
    lastDeviceUs_ = deviceUs;
    maxOut_ = std::max(maxOut_, out);
    return out;
}

}  // namespace zevrin
