// An eventfd that wakes a thread waiting in poll(): the owner of the
// descriptor, closed when it goes.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zevrin {

class WakeEvent {
public:
    WakeEvent() = default;
    ~WakeEvent() {
        if (fd_ >= 0) close(fd_);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // false when the system gives no descriptor.
    bool Open() {
        fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return fd_ >= 0;
    }
    void Signal() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace zevrin
