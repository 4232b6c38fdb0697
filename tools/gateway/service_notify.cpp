#include "service_notify.h"

#include <systemd/sd-daemon.h>

#include <ctime>
#include <string>

namespace zevrin::gateway {

void NotifyReady() { sd_notify(0, "READY=1\nSTATUS=serving"); }

void NotifyReloading() {
    // systemd 253 and later check the monotonic time of the request.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long usec = static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    sd_notify(0, ("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec)).c_str());
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

void NotifyWatchdog() { sd_notify(0, "WATCHDOG=1"); }

std::chrono::microseconds WatchdogInterval() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec / 2);
}

}  // namespace zevrin::gateway
