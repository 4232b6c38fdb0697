// A device's settings over HTTP, read and written through the device-client
// library on a control connection of the request's own:
//   GET  /api/devices/NAME/config   the settings (device_settings_json.h)
//   PUT  /api/devices/NAME/config   JSON of the fields to change -> the settings read back
//   POST /api/devices/NAME/reset    resets the device, as `zevrin-cli reset`
// Errors are JSON {"error": "...", "field": "..."}: 400 a bad body, 404 an
// unknown device or path, 405 a wrong method, 503 a device that cannot be
// reached or is still busy with another request, 502 one that refused or
// failed mid-way.
// handle() waits for the device (seconds at most: every exchange has a time-out);
// call it off the HTTP server's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway_config.h"
#include "http_route.h"

namespace zevrin::gateway {

class DeviceSettingsRoutes {
public:
    using FindDevice = std::function<std::optional<DeviceConfig>(const std::string& name)>;
    // timeoutMs: each send and receive wait of an exchange.
    explicit DeviceSettingsRoutes(FindDevice find, int timeoutMs = 2000);

    static bool Handles(const std::string& path);  // /api/devices/NAME/...
    HttpReply handle(const HttpRequest& request);

private:
    // One request at a time per device: a PUT reads, changes and writes back whole records.
    std::shared_ptr<std::timed_mutex> lockOf(const std::string& name);

    FindDevice find_;
    int timeoutMs_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::timed_mutex>> deviceLocks_;
};

}  // namespace zevrin::gateway
