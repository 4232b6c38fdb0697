/*
 * A mutex guards one deque. push adds frames within a byte budget, takeAll swaps the whole deque
 * out under the lock, and close wakes every waiting taker.
 */
#include "mux/input_queue.h"

namespace zevrin {

bool InputQueue::push(StreamInput&& item) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (item.kind == StreamInput::Kind::Frame) {
            const size_t size = item.frame.data.size();
            // Only frames count toward the limit. A rejected frame sets gap_, so the next accepted
            // frame carries afterGap.
            if (bytes_ + size > limitBytes_) {
                ++dropped_;
                gap_ = true;
                return false;
            }
            bytes_ += size;
            item.afterGap = gap_;
            gap_ = false;
        }
        items_.push_back(std::move(item));
    }
    // The notification comes after the lock is released, so the woken taker does not block on it.
    ready_.notify_one();
    return true;
}

bool InputQueue::takeAll(std::deque<StreamInput>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return false;
    // Anything already in out ends up in items_ and is cleared with it.
    out.swap(items_);
    items_.clear();
    bytes_ = 0;
    return true;
}

void InputQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

uint64_t InputQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace zevrin
