// Where the viewer's device is: a setting with a fixed default, which the
// command line may override (zevrin --device HOST[:PORT]).
#pragma once

#include <zevrin/netsdk.h>

#include <optional>
#include <string>
#include <string_view>

struct DeviceAddress {
    std::string host;  // IPv4 address or host name, at most 63 characters
    int port = 0;      // TCP control port, 1..65535
};

// 127.0.0.1, where zevrin-device listens by default; control port 15380.
inline constexpr const char* kDefaultDeviceHost = "127.0.0.1";
inline constexpr int kDefaultControlPort = 15380;

DeviceAddress DefaultDeviceAddress();

// Parses "HOST" or "HOST:PORT" (the default port when none is given).
// Returns nothing for an empty or too long host, a host with blanks or
// colons, or a port that is not a decimal number from 1 to 65535.
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text);

// The login record for device (the host cut to the record's 63 characters).
NetLoginInfo LoginInfoFor(const DeviceAddress& device);
