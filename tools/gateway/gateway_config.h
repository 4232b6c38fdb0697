// zevrin-gateway's configuration file (YAML): where it listens, who may
// sign in, where recordings go, and the site's devices. Every error names
// the file, the line and the key.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zevrin::gateway {

struct ListenAddress {
    std::string host;
    int port = 0;
    bool operator==(const ListenAddress&) const = default;
};

struct RecordingConfig {
    std::string dir = "/var/lib/zevrin/recordings";
    std::chrono::seconds segment{600};
    std::chrono::seconds keep{0};  // 0: no age limit
    uint64_t keepBytes = 0;        // 0: no size limit
    bool operator==(const RecordingConfig&) const = default;
};

struct DeviceConfig {
    std::string name;  // the RTSP path and the recordings' folder
    std::string host;
    int port = 15380;
    bool udp = false;
    bool record = false;
    std::string push;            // empty: none
    bool transcodeH264 = false;  // HEVC re-encoded as H.264 for browsers (WHEP)
    bool operator==(const DeviceConfig&) const = default;
};

struct GatewayConfig {
    std::string file;  // where it was read from
    ListenAddress rtsp{"127.0.0.1", 8554};
    ListenAddress http{"127.0.0.1", 8880};
    std::string users;  // htdigest file; empty: no authentication
    RecordingConfig recording;
    std::map<std::string, DeviceConfig> devices;
};

inline constexpr const char* kDefaultConfigFile = "/etc/zevrin/gateway.yaml";

// Reads and checks `path`; nothing, with `error` set ("FILE:LINE: KEY: why"),
// when it cannot be read, is not valid YAML, has an unknown key, a bad
// value, or listens beyond loopback without `users`.
std::optional<GatewayConfig> ReadGatewayConfig(const std::string& path, std::string& error);

// "10s", "10m", "1h", "7d" (a whole number and a unit); nothing otherwise.
std::optional<std::chrono::seconds> ParseDuration(const std::string& text);
// "200G", "500M", "64K", "1T" (powers of 1024) or a plain number of bytes.
std::optional<uint64_t> ParseSize(const std::string& text);
// Whether `host` is a loopback address (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& host);

}  // namespace zevrin::gateway
