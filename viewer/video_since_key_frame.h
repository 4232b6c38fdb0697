// Keeps the video frames of the stream from the latest key frame on, so that
// the current picture can be decoded again at the stream's own size (the
// player offers no way to read its pictures back). Frames are shared, not
// copied, with whoever takes them.
#pragma once

#include "stream_tap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct VideoRun {
    int32_t codec = 0;  // as in StreamInfo: 1 HEVC, other values H.264
    int32_t width = 0;
    int32_t height = 0;
    // A key frame first, then the frames after it, in order.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> frames;
};

class VideoSinceKeyFrame : public StreamTap {
public:
    // A run longer than this (a key-frame interval far beyond any device's)
    // is dropped until the next key frame rather than grow without bound.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    // The frames from the latest key frame; empty frames while there is none.
    VideoRun Take() const;

    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnClosed() override;

private:
    mutable std::mutex m_lock;
    VideoRun m_run;
    std::size_t m_bytes = 0;
    bool m_waitingForKey = true;
};
