// What systemd hears from the gateway (Type=notify): ready, reloading,
// stopping, and the watchdog's keep-alive. Nothing happens outside systemd.
#pragma once

#include <chrono>

namespace zevrin::gateway {

void NotifyReady();
void NotifyReloading();
void NotifyStopping();
void NotifyWatchdog();
// How often the watchdog wants to hear from us (half its timeout); zero
// when systemd runs no watchdog for us.
std::chrono::microseconds WatchdogInterval();

}  // namespace zevrin::gateway
