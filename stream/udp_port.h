// Local UDP ports for streams over UDP.
#pragma once

#include <cstdint>
#include <random>

#include "device_client/socket_transport.h"

namespace zevrin {

inline constexpr int32_t kFirstUdpPort = 25000;
inline constexpr int32_t kLastUdpPort = 44999;

// Draws ports uniformly from 25000..44999. Seeded from the system's entropy
// source, so streams started in the same second do not draw the same port.
class UdpPortPicker {
public:
    UdpPortPicker();
    int32_t Draw();

private:
    std::mt19937 engine_;
    std::uniform_int_distribution<int32_t> range_{kFirstUdpPort, kLastUdpPort};
};

// A UDP socket bound to the wildcard address and port, or -1.
Socket OpenUdpSocket(int32_t port);

}  // namespace zevrin
