// Small helpers shared by the device client tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "process_counts.h"
#include "zevrin/netsdk.h"

namespace zevrin::test {

// Measures on the steady clock from construction, so changes to the wall clock don't shift
// ElapsedMs; it is never reset.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    int64_t ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// The address is copied into a zeroed struct with at most size minus one bytes, so a long address
// is cut but always ends in a terminator.
inline NetLoginInfo LoginTo(int port, const char* address = "127.0.0.1") {
    NetLoginInfo info{};
    std::strncpy(info.address, address, sizeof info.address - 1);
    info.port = port;
    return info;
}

// Collects the events a session raises, with the progress values.
struct EventLog {
    std::mutex mutex;
    std::vector<int32_t> events;
    std::vector<int32_t> percentages;

    // Has the session callback's signature; userData must be the EventLog given at login. The lock
    // is held because the upgrade thread raises events while the test reads them.
    static void Callback(NetSession*, int32_t event, void* data, void* userData) {
        auto* log = static_cast<EventLog*>(userData);
        std::lock_guard lock(log->mutex);
        log->events.push_back(event);
        // Only progress events carry data, read as an int32 percentage; data of other events is
        // ignored.
        if (event == NETSDK_EVENT_UPGRADE_PROGRESS && data != nullptr) {
            log->percentages.push_back(*static_cast<int32_t*>(data));
        }
    }
    // Returns a copy taken under the lock, so the caller can look at it while events keep
    // arriving.
    std::vector<int32_t> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<int32_t> Percentages() {
        std::lock_guard lock(mutex);
        return percentages;
    }
};

}  // namespace zevrin::test
