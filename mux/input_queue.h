// The bounded queue between a stream's callbacks and the muxer's writer.
// Frames that do not fit are dropped (the next frame that fits is marked);
// descriptions and events always fit. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "mux/media_packet.h"

namespace zevrin {

struct StreamInput {
    enum class Kind { Event, Info, Frame, Closed };
    Kind kind = Kind::Event;
    int32_t event = 0;
    StreamInfo info{};
    DeviceFrame frame;
    bool afterGap = false;  // frames were dropped just before this one
};

class InputQueue {
public:
    explicit InputQueue(size_t limitBytes) : limitBytes_(limitBytes) {}

    // False when the item was dropped (a frame, with the queue full) or the
    // queue is closed.
    bool push(StreamInput&& item);
    // Waits until something is queued or the queue is closed, then moves
    // everything queued to `out`. False when closed and empty.
    bool takeAll(std::deque<StreamInput>& out);
    // No more pushes; takeAll hands out what is left.
    void close();
    uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<StreamInput> items_;
    size_t limitBytes_;
    size_t bytes_ = 0;
    bool closed_ = false;
    bool gap_ = false;
    uint64_t dropped_ = 0;
};

}  // namespace zevrin
