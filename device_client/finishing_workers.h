// Stream workers of a session that were stopped from one of their own
// callbacks: nobody joins them, they end by themselves. The session counts
// them and, before it is freed, waits until the last one has ended, so a
// Logout right after such a stop never frees the session under a worker.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zevrin {

class FinishingWorkers {
public:
    FinishingWorkers() = default;
    ~FinishingWorkers() { WaitUntilNone(); }
    FinishingWorkers(const FinishingWorkers&) = delete;
    FinishingWorkers& operator=(const FinishingWorkers&) = delete;

    void Add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // The worker's very last touch of its session.
    void Remove() {
        std::lock_guard lock(mutex_);
        --count_;
        // Under the lock: the waiter may free us as soon as it sees zero.
        none_.notify_all();
    }
    void WaitUntilNone() {
        std::unique_lock lock(mutex_);
        none_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable none_;
    int count_ = 0;
};

}  // namespace zevrin
