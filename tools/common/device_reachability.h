// Why a device cannot be reached: the stream only reports that its
// connection failed, so zevrin-cli and zevrin-gateway try the device's
// control port themselves and name what stops it.
#pragma once

#include <string>

namespace zevrin {

// Connects to the device's control port (waiting at most timeoutMs) and
// closes again. Empty when the port accepted; else the reason, e.g.
// "127.0.0.1:1: connection refused", "host unknown", "no answer in 1 s".
std::string DeviceUnreachableReason(const std::string& host, int port, int timeoutMs);

}  // namespace zevrin
