// Start count of the network layer, the session's lifetime and the device
// reset. The exported functions are thin wrappers over these.
#pragma once

#include <cstdint>

#include "device_client/net_session.h"

namespace zevrin {

inline constexpr int32_t kResetTimeoutMs = 1000;
inline constexpr int32_t kResetResponseCapacity = 2048;

// Counts one start; always succeeds on this platform (1).
int32_t StartNetwork();
// Counts one start off: 0 when a start was counted, -1 otherwise.
int32_t StopNetwork();

// A new session holding a copy of *info, or null (info null, no memory).
NetSession* CreateSession(const NetLoginInfo* info, NetEventCallback callback, void* userData);
// Waits for the session's upgrade thread, releases its record, frees the session.
void DestroySession(NetSession* session);

// The session's device address as terminated text: a caller's 64 bytes need
// not end in a NUL, the connect must never read past them.
struct DeviceAddress {
    char text[sizeof NetLoginInfo{}.address];
    explicit DeviceAddress(const NetSession& session);
};

// SYSTEM_RESET: 0 accepted, -1 not, -2 no session.
int32_t ResetDevice(const NetSession* session);

}  // namespace zevrin
