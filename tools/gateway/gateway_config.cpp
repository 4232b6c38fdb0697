/*
 * Turns a YAML document into a GatewayConfig and checks every value along the way. The parsers
 * throw ConfigError through Fail with the YAML node's line, so the first bad key stops the whole
 * read. ReadGatewayConfig is the one place that catches it, along with yaml-cpp's own parse
 * errors, and words both as FILE:LINE: KEY: why. Keys left out keep the defaults of the
 * configuration structs.
 */
#include "gateway_config.h"

#include <arpa/inet.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <fstream>
#include <set>

#include "mux/output_target.h"

namespace zevrin::gateway {
namespace {

// A configuration error, carried to the one place that words it.
struct ConfigError {
    int line;  // 1-based; 0: unknown
    std::string key;
    std::string why;
};

[[noreturn]] void Fail(const YAML::Node& node, const std::string& key, const std::string& why) {
    const YAML::Mark mark = node.Mark();
    throw ConfigError{mark.line >= 0 ? mark.line + 1 : 0, key, why};
}

std::string Scalar(const YAML::Node& node, const std::string& key) {
    if (!node.IsScalar()) Fail(node, key, "must be a single value");
    return node.Scalar();
}

// Accepts the YAML words for yes and no in lower case only; True or 1 are refused. Fail never
// returns, so no return is needed after it.
bool Bool(const YAML::Node& node, const std::string& key) {
    const std::string text = Scalar(node, key);
    if (text == "true" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "no" || text == "off") return false;
    Fail(node, key, "must be true or false, not '" + text + "'");
}

// Rejects keys that are not in `known` (a typo would otherwise be ignored).
void OnlyKeys(const YAML::Node& map, const std::string& prefix, const std::set<std::string>& known) {
    for (const auto& entry : map) {
        const std::string key = entry.first.Scalar();
        if (known.count(key) == 0) Fail(entry.first, prefix + key, "unknown key");
    }
}

// Allows only 1 to 5 digits, so stoi cannot overflow and signs or spaces are refused. "8554" gives
// 8554, while "70000" passes the length check but fails the 65535 limit.
bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    port = std::stoi(text);
    return port <= 65535;
}

// HOST:PORT ([::1]:PORT for IPv6).
ListenAddress Address(const YAML::Node& node, const std::string& key, bool allowPortZero) {
    const std::string text = Scalar(node, key);
    const size_t colon = text.rfind(':');
    ListenAddress a;
    if (colon == std::string::npos || colon == 0 || !ParsePort(text.substr(colon + 1), a.port) ||
        (a.port == 0 && !allowPortZero)) {
        Fail(node, key, "must be HOST:PORT, not '" + text + "'");
    }
    a.host = text.substr(0, colon);
    // Brackets are stripped only when something lies between them.
    if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
        a.host = a.host.substr(1, a.host.size() - 2);
    return a;
}

// Names become an RTSP path and a folder name, so only letters, digits, '-', '_' and '.' pass. A
// leading '.' or '-' is refused, which also rules out "." and "..".
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// Each key is optional and overrides the RecordingConfig default. Durations must be at least one
// second, and keep_size must be non-zero, because zero means no limit and is had by leaving the
// key out.
RecordingConfig Recording(const YAML::Node& node) {
    if (!node.IsMap()) Fail(node, "recording", "must be a map (dir, segment, keep, keep_size)");
    OnlyKeys(node, "recording.", {"dir", "segment", "keep", "keep_size"});
    RecordingConfig r;
    if (node["dir"]) {
        r.dir = Scalar(node["dir"], "recording.dir");
        // A relative path would resolve against the process's working directory, so it is refused.
        if (r.dir.empty() || r.dir[0] != '/') Fail(node["dir"], "recording.dir", "must be an absolute path");
    }
    if (node["segment"]) {
        const std::string text = Scalar(node["segment"], "recording.segment");
        const auto d = ParseDuration(text);
        if (!d || d->count() < 1)
            Fail(node["segment"], "recording.segment", "must be like 10s, 10m or 1h, not '" + text + "'");
        r.segment = *d;
    }
    if (node["keep"]) {
        const std::string text = Scalar(node["keep"], "recording.keep");
        const auto d = ParseDuration(text);
        if (!d || d->count() < 1) Fail(node["keep"], "recording.keep", "must be like 12h or 7d, not '" + text + "'");
        r.keep = *d;
    }
    if (node["keep_size"]) {
        const std::string text = Scalar(node["keep_size"], "recording.keep_size");
        const auto s = ParseSize(text);
        if (!s || *s == 0)
            Fail(node["keep_size"], "recording.keep_size", "must be like 500M or 200G, not '" + text + "'");
        r.keepBytes = *s;
    }
    return r;
}

DeviceConfig Device(const std::string& name, const YAML::Node& node) {
    const std::string prefix = "devices." + name + ".";
    if (!node.IsMap()) Fail(node, "devices." + name, "must be a map (address, transport, record, push, transcode)");
    OnlyKeys(node, prefix, {"address", "transport", "record", "push", "transcode"});
    DeviceConfig d;
    d.name = name;
    if (!node["address"]) Fail(node, prefix + "address", "is missing");
    const std::string address = Scalar(node["address"], prefix + "address");
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        d.host = address;
    } else {
        d.host = address.substr(0, colon);
        if (!ParsePort(address.substr(colon + 1), d.port) || d.port == 0) {
            Fail(node["address"], prefix + "address", "must be HOST or HOST:PORT, not '" + address + "'");
        }
    }
    // The device's login record holds 63 characters.
    if (d.host.empty() || d.host.size() > 63) {
        Fail(node["address"], prefix + "address", "needs a host name of 1 to 63 characters");
    }
    if (node["transport"]) {
        const std::string t = Scalar(node["transport"], prefix + "transport");
        if (t != "tcp" && t != "udp")
            Fail(node["transport"], prefix + "transport", "must be tcp or udp, not '" + t + "'");
        d.udp = t == "udp";
    }
    if (node["record"]) d.record = Bool(node["record"], prefix + "record");
    if (node["push"]) {
        d.push = Scalar(node["push"], prefix + "push");
        std::string why;
        // Only a network target is accepted, and any reason OutputTarget::Parse gives is appended
        // to the message.
        const auto target = OutputTarget::Parse(d.push, why);
        if (!target || !target->network) {
            Fail(node["push"], prefix + "push",
                 "must be an rtmp://, rtmps:// or srt:// URL" + (why.empty() ? "" : " (" + why + ")"));
        }
    }
    if (node["transcode"]) {
        const std::string t = Scalar(node["transcode"], prefix + "transcode");
        if (t != "h264") Fail(node["transcode"], prefix + "transcode", "must be h264, not '" + t + "'");
        d.transcodeH264 = true;
    }
    return d;
}

// An empty document parses to a null root and yields every default.
GatewayConfig Parse(const YAML::Node& root) {
    GatewayConfig c;
    if (root.IsNull()) return c;
    if (!root.IsMap()) Fail(root, "(top)", "must be a map of rtsp, http, users, recording and devices");
    OnlyKeys(root, "", {"rtsp", "http", "users", "recording", "devices"});
    if (root["rtsp"]) c.rtsp = Address(root["rtsp"], "rtsp", true);
    if (root["http"]) c.http = Address(root["http"], "http", true);
    if (root["users"]) {
        c.users = Scalar(root["users"], "users");
        if (c.users.empty()) Fail(root["users"], "users", "must name an htdigest file");
        // The users file is only opened to check that it can be read.
        std::ifstream probe(c.users);
        if (!probe) Fail(root["users"], "users", "cannot read " + c.users);
    }
    if (root["recording"]) c.recording = Recording(root["recording"]);
    if (root["devices"] && !root["devices"].IsNull()) {
        const YAML::Node devices = root["devices"];
        if (!devices.IsMap()) Fail(devices, "devices", "must be a map of device names");
        for (const auto& entry : devices) {
            const std::string name = entry.first.Scalar();
            if (!ValidName(name)) {
                Fail(entry.first, "devices." + name, "a device name is letters, digits, '-', '_' and '.' (up to 64)");
            }
            // Checked before Device(), so the error points at the repeated name rather than at its
            // settings.
            if (c.devices.count(name) != 0) Fail(entry.first, "devices." + name, "is named twice");
            c.devices[name] = Device(name, entry.second);
        }
    }
    if (c.users.empty()) {
        // Without credentials, only this machine may watch.
        if (!IsLoopback(c.rtsp.host)) {
            Fail(root["rtsp"], "rtsp", c.rtsp.host + " is not a loopback address: set users (an htdigest file) first");
        }
        if (!IsLoopback(c.http.host)) {
            Fail(root["http"], "http", c.http.host + " is not a loopback address: set users (an htdigest file) first");
        }
    }
    return c;
}

}  // namespace

// The last character is the unit and everything before it is at most 9 digits, so even 999999999d
// fits in seconds. "90m" gives 5400 s and "7d" gives 604800 s; uppercase units, spaces and signs
// give nothing.
std::optional<std::chrono::seconds> ParseDuration(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    const char unit = text.back();
    const std::string digits = text.substr(0, text.size() - 1);
    if (digits.size() > 9) return std::nullopt;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    const long long n = std::stoll(digits);
    switch (unit) {
        case 's':
            return std::chrono::seconds(n);
        case 'm':
            return std::chrono::seconds(n * 60);
        case 'h':
            return std::chrono::seconds(n * 3600);
        case 'd':
            return std::chrono::seconds(n * 86400);
        default:
            return std::nullopt;
    }
}

// A trailing K, M, G or T scales by a power of 1024 and is dropped; any other last character
// leaves scale 1 and must itself be a digit. "500M" gives 500 × 1048576 = 524288000, "4096" gives
// 4096, and "5k" gives nothing.
std::optional<uint64_t> ParseSize(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::string digits = text;
    uint64_t scale = 1;
    switch (text.back()) {
        case 'K':
            scale = 1ull << 10;
            break;
        case 'M':
            scale = 1ull << 20;
            break;
        case 'G':
            scale = 1ull << 30;
            break;
        case 'T':
            scale = 1ull << 40;
            break;
        default:
            break;
    }
    if (scale != 1) digits.pop_back();
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::stoull(digits) * scale;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

std::optional<GatewayConfig> ReadGatewayConfig(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    try {
        GatewayConfig c = Parse(YAML::Load(in));
        // The file is set only after a successful parse, so reload's log can name it.
        c.file = path;
        return c;
    } catch (const ConfigError& e) {
        error = path + ":" + std::to_string(e.line) + ": " + e.key + ": " + e.why;
    } catch (const YAML::Exception& e) {
        // yaml-cpp exceptions also carry a 0-based mark, hence the + 1.
        error = path + ":" + std::to_string(e.mark.line + 1) + ": not valid YAML: " + e.msg;
    }
    return std::nullopt;
}

}  // namespace zevrin::gateway
