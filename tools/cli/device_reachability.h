// Why a device cannot be reached: the stream only reports that its
// connection failed, so the tool tries the device's control port itself and
// names what stops it.
#pragma once

#include <string>

#include "cli_common.h"

namespace zevrin::cli {

// Connects to the device's control port (waiting at most timeoutMs) and
// closes again. Empty when the port accepted; else the reason, e.g.
// "127.0.0.1:1: connection refused", "host unknown", "no answer in 1 s".
std::string DeviceUnreachableReason(const GlobalOptions& device, int timeoutMs);

}  // namespace zevrin::cli
