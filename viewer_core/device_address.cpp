/*
 * Turns command-line text into a DeviceAddress and a DeviceAddress into the SDK login record:
 * ParseDeviceAddress checks the optional port and then the host's length and characters, and
 * LoginInfoFor copies the checked host into the record's fixed buffer.
 */
#include "device_address.h"

#include <charconv>
#include <cstring>

namespace {

// The login record keeps 63 characters and a terminating NUL.
constexpr std::size_t kMaxHostLength = 63;

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

DeviceAddress DefaultDeviceAddress() { return DeviceAddress{kDefaultDeviceHost, kDefaultControlPort}; }

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text) {
    DeviceAddress address{std::string(), kDefaultControlPort};
    std::string_view host = text;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        int value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
        address.port = value;
    }
    if (host.empty() || host.size() > kMaxHostLength) return std::nullopt;
    for (char c : host) {
        if (!IsHostCharacter(c)) return std::nullopt;
    }
    address.host = std::string(host);
    return address;
}

NetLoginInfo LoginInfoFor(const DeviceAddress& device) {
    NetLoginInfo login{};
    // The zeroed record and a copy limit one below the buffer size keep the last byte a NUL even
    // for a longer host.
    std::strncpy(login.address, device.host.c_str(), sizeof login.address - 1);
    login.port = device.port;
    return login;
}
