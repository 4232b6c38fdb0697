// Counts what the stream delivers, for the statistics window: totals that
// the window turns into rates between two samples. Only what is seen is
// counted; nothing is estimated.
#pragma once

#include "stream_tap.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

class StreamStatistics : public StreamTap {
public:
    using Clock = std::chrono::steady_clock;

    struct Sample {
        Clock::time_point at{};
        int32_t transport = STREAM_TRANSPORT_TCP;
        uint64_t run = 0;                       // counts the Starts; 0 before the first
        std::optional<StreamInfo> description;  // the latest one
        uint64_t videoFrames = 0;
        uint64_t videoBytes = 0;
        uint64_t audioFrames = 0;
        uint64_t audioBytes = 0;
        // Between the last two key frames: frames from one to the next and
        // the time between their arrivals. 0 until two were seen.
        uint64_t keyFrameInterval = 0;
        Clock::duration keyFrameSpacing{};
        std::optional<Clock::time_point> lastFrameAt;
        uint64_t lossEvents = 0;   // UDP gaps, unfinished or oversized frames
        uint64_t connections = 0;  // streams the device accepted
        uint64_t failedConnects = 0;
    };

    // A consistent copy of the counters, stamped with the current time.
    Sample Take() const;

    void OnStarting(const DeviceAddress& device, int32_t transport) override;
    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnSessionEvent(int32_t event) override;

private:
    mutable std::mutex m_lock;
    Sample m_counts;
    uint64_t m_framesSinceKey = 0;
    std::optional<Clock::time_point> m_lastKeyAt;
};
