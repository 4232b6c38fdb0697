// What a device's video stream carries, measured from its frames: the
// key-frame interval and the bit rate, for an encoder that should match it.
#pragma once

#include <chrono>
#include <cstdint>

namespace zevrin::gateway {

class VideoRate {
public:
    void add(bool key, int64_t bytes, std::chrono::steady_clock::time_point at) {
        if (key) {
            if (seenKey_) keyInterval_ = sinceKey_;
            seenKey_ = true;
            sinceKey_ = 0;
        }
        ++sinceKey_;
        if (!windowOpen_) {
            windowStart_ = at;
            windowOpen_ = true;
        }
        const auto span = std::chrono::duration<double>(at - windowStart_).count();
        if (span >= 2) {  // two seconds: at least one key frame in most streams
            kbps_ = static_cast<int>(static_cast<double>(windowBytes_) * 8 / span / 1000);
            windowStart_ = at;  // this picture opens the next window
            windowBytes_ = 0;
        }
        windowBytes_ += bytes;
    }
    // Pictures from one key frame to the next; 0 until two were seen.
    int keyInterval() const { return keyInterval_; }
    // 0 until two seconds were seen.
    int kbps() const { return kbps_; }

private:
    bool seenKey_ = false;
    int sinceKey_ = 0;
    int keyInterval_ = 0;
    bool windowOpen_ = false;
    int64_t windowBytes_ = 0;  // of the pictures from windowStart_ on
    std::chrono::steady_clock::time_point windowStart_;
    int kbps_ = 0;
};

}  // namespace zevrin::gateway
