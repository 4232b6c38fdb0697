/*
 * Seeds each UdpPortPicker's engine from four entropy words mixed through std::seed_seq; the
 * stream worker keeps one picker across connections, and OpenUdpSocket binds a fresh datagram
 * socket to whatever port it draws.
 */
#include "stream/udp_port.h"

#include <chrono>
#include <functional>
#include <thread>

namespace zevrin {

namespace {
std::seed_seq::result_type EntropyWord() {
    try {
        std::random_device entropy;
        return entropy();
    } catch (...) {
        // No entropy source: the clock and the thread still tell streams apart.
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
        // Folding the tick count's high 32 bits into the low ones keeps them in the 32-bit seed
        // word; the thread hash keeps workers started on the same tick apart.
        return static_cast<std::seed_seq::result_type>(ticks ^ (ticks >> 32) ^ thread);
    }
}
}  // namespace

UdpPortPicker::UdpPortPicker() {
    std::seed_seq seed{EntropyWord(), EntropyWord(), EntropyWord(), EntropyWord()};
    engine_.seed(seed);
}

int32_t UdpPortPicker::Draw() { return range_(engine_); }

Socket OpenUdpSocket(int32_t port) {
    const Socket udp = platform::OpenSocket(SOCK_DGRAM);
    if (udp == kNoSocket) {
        return kNoSocket;
    }
    return BindUdpPort(port, udp);
}

}  // namespace zevrin
