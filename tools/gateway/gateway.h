// zevrin-gateway's core: one RTSP server with a path per device, the HTTP
// API, every configured device (stream, recording, push), retention of the
// recordings, and reloads of the configuration.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_settings_routes.h"
#include "gateway_config.h"
#include "gateway_device.h"
#include "http_api.h"
#include "relay/rtsp_server.h"
#include "whep_routes.h"

namespace zevrin::gateway {

class Gateway {
public:
    explicit Gateway(GatewayConfig config);
    ~Gateway();  // stop()
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Listens (RTSP, HTTP) and starts every device; false with `error` set
    // when an address cannot be bound or the users file cannot be read. A
    // device that cannot start is logged and left out; the rest run.
    bool start(std::string& error);
    // Applies `next`: added devices start, removed ones stop (their clients
    // are closed), changed ones restart, unchanged ones are left alone.
    // Listen addresses and users take effect at the next start (logged).
    void reload(const GatewayConfig& next);
    // Deletes recordings past the retention limits.
    void pruneRecordings();
    void stop();

    int rtspPort() const;
    int httpPort() const;
    std::vector<DeviceSnapshot> snapshot() const;

private:
    // What a device's run depends on: its own keys and, when it records,
    // the recording settings.
    static bool SameRun(const DeviceConfig& a, const DeviceConfig& b, const RecordingConfig& ra,
                        const RecordingConfig& rb);
    std::unique_ptr<GatewayDevice> startDevice(const DeviceConfig& device);
    // Stops them at once, in parallel: each may take a few seconds.
    void stopDevices(std::vector<std::unique_ptr<GatewayDevice>> devices);

    GatewayConfig config_;
    std::unique_ptr<RtspServer> rtsp_;
    std::unique_ptr<HttpApi> http_;
    WhepRoutes whep_;                                 // each device's browsers
    std::unique_ptr<DeviceSettingsRoutes> settings_;  // each device's settings over HTTP
    mutable std::mutex devicesMutex_;
    std::map<std::string, std::unique_ptr<GatewayDevice>> devices_;
};

}  // namespace zevrin::gateway
