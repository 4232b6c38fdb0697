// A relay between X clients and the X server of DISPLAY, on a display number
// of its own, that can stop passing bytes: to its clients it looks like a
// server that has stopped answering (stopped, hung or unreachable).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zevrin::test {

class StallingXRelay {
public:
    StallingXRelay();  // listens on a free display number from 500 on
    ~StallingXRelay();
    StallingXRelay(const StallingXRelay&) = delete;
    StallingXRelay& operator=(const StallingXRelay&) = delete;

    bool Usable() const { return listener_ >= 0; }
    // The value for DISPLAY that reaches the server through the relay.
    std::string Display() const { return ":" + std::to_string(display_); }

    void Stall();   // from now on no byte passes either way
    void Resume();  // bytes pass again

private:
    void Run();
    void Wake();

    int display_ = -1;
    int listener_ = -1;
    int wake_ = -1;       // eventfd: the relay looks at its state again
    std::string server_;  // the real server's socket path
    std::atomic<bool> stalled_{false};
    std::atomic<bool> running_{true};
    std::vector<std::pair<int, int>> pairs_;  // client, server; the relay thread's
    std::thread thread_;
};

}  // namespace zevrin::test
