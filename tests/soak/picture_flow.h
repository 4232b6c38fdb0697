// Whether pictures flow in a window, judged from readings of the window taken
// at a fixed period. A picture counts as shown when the window differs from
// the reading before. Pictures flow again after a receive phase begins once
// three readings in a row have changed: a single still (the stream's start
// picture, the player's window appearing) does not count, live video does.
#pragma once

#include <cstdint>

namespace zevrin::soak {

inline constexpr int kChangesThatMeanFlow = 3;

class PictureFlow {
public:
    // One reading at nowMs. started: receive phases begun so far, and when
    // the last one began. Returns the delay from the oldest receive phase
    // still waiting to the flow, when this reading restored the flow; -1
    // otherwise.
    int64_t Reading(int64_t nowMs, bool changed, int started, int64_t lastStartedMs);

    // How long the oldest receive phase without flow has waited so far (0
    // when none waits).
    int64_t WaitingMs(int64_t nowMs) const { return waitingSince_ < 0 ? 0 : nowMs - waitingSince_; }

    int64_t longestStillMs() const { return longestStillMs_; }
    uint64_t changes() const { return changes_; }

private:
    int seenStarted_ = 0;
    int64_t waitingSince_ = -1;  // the receive phase that has not shown pictures yet
    int run_ = 0;                // readings in a row that changed
    int64_t lastChangeMs_ = -1;
    int64_t longestStillMs_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace zevrin::soak
