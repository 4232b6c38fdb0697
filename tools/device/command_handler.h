// Answers for the control commands that are one request and one reply.
#pragma once

#include <string>

#include "device_options.h"
#include "device_settings.h"
#include "request.h"

namespace zevrin::device {

struct DeviceIdentity {
    int listenPort = 0;
};

// The complete reply to `header` with `body`. PLAY and UPGRADE are handled
// by the connection itself, since they do more than answer.
std::string HandleCommand(const RequestHeader& header, const std::string& body, SettingsStore& store,
                          const DeviceIdentity& identity);

}  // namespace zevrin::device
