#include "picture_flow.h"

#include <algorithm>

namespace zevrin::soak {

int64_t PictureFlow::Reading(int64_t nowMs, bool changed, int started, int64_t lastStartedMs) {
    if (started != seenStarted_) {
        seenStarted_ = started;
        // A phase that ended without pictures keeps waiting: the viewer has
        // seen none since it began.
        if (waitingSince_ < 0) waitingSince_ = lastStartedMs;
        run_ = 0;
    }
    if (!changed) {
        run_ = 0;
        return -1;
    }
    ++changes_;
    ++run_;
    if (lastChangeMs_ >= 0) longestStillMs_ = std::max(longestStillMs_, nowMs - lastChangeMs_);
    lastChangeMs_ = nowMs;
    if (waitingSince_ >= 0 && run_ >= kChangesThatMeanFlow) {
        const int64_t delay = nowMs - waitingSince_;
        waitingSince_ = -1;
        return delay;
    }
    return -1;
}

}  // namespace zevrin::soak
