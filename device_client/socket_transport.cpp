#include "device_client/socket_transport.h"

#include <chrono>
#include <cstring>

#include "common/platform.h"

namespace zevrin {
namespace {

using platform::Readiness;

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int32_t timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// One readiness wait bounded by the deadline. 1 ready, 0 timed out, -1 error.
int WaitReady(Socket socket, Readiness what, Clock::time_point deadline) {
    return platform::WaitSocket(socket, what, MillisecondsLeft(deadline));
}

// The first IPv4 address of host, as the lookup gives it.
bool ResolveIPv4(const char* host, in_addr* out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

void CloseSocket(Socket& socket) {
    if (socket != kNoSocket) {
        Socket closing = socket;
        socket = kNoSocket;
        platform::CloseSocketHandle(closing);
    }
}

Socket ConnectWithTimeout(const char* host, int32_t port, int32_t timeoutMs) {
    if (host == nullptr || timeoutMs < 0) return kNoSocket;
    const auto deadline = DeadlineAfter(timeoutMs);
    sockaddr_in address{};
    if (!ResolveIPv4(host, &address.sin_addr)) return kNoSocket;
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));

    Socket socket = platform::OpenSocket(SOCK_STREAM);
    if (socket == kNoSocket) return kNoSocket;
    if (!platform::SetBlocking(socket, false)) {
        CloseSocket(socket);
        return kNoSocket;
    }
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        !platform::IsConnectPending(platform::LastSocketError())) {
        CloseSocket(socket);  // refused or unreachable at once
        return kNoSocket;
    }
    // Writable means the attempt ended; SO_ERROR tells whether it connected.
    if (WaitReady(socket, Readiness::kWrite, deadline) != 1 ||
        platform::IntOption(socket, SOL_SOCKET, SO_ERROR, -1) != 0 || !platform::SetBlocking(socket, true)) {
        CloseSocket(socket);
        return kNoSocket;
    }
    return socket;
}

int32_t SendWithTimeout(Socket socket, const void* data, int32_t length, int32_t timeoutMs) {
    if (!platform::IsSocket(socket) || length < 0 || (data == nullptr && length > 0) || timeoutMs < 0) return -1;
    const auto deadline = DeadlineAfter(timeoutMs);
    int ready = WaitReady(socket, Readiness::kWrite, deadline);
    if (ready <= 0) return ready;
    // The socket stays blocking for the caller, but a blocking send of a
    // large buffer to a peer that stopped reading would outlast the wait:
    // every piece is sent without blocking, and the rest waits for room
    // within the same deadline. A send that cannot finish in time timed out.
    const auto* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    for (;;) {
        const int64_t n = platform::SendWithoutBlocking(socket, bytes + sent, static_cast<size_t>(length - sent));
        if (n >= 0) {
            sent += static_cast<int32_t>(n);
            if (sent >= length) return sent;
        } else if (platform::IsInterrupted(platform::LastSocketError())) {
            continue;
        } else if (!platform::IsWouldBlock(platform::LastSocketError())) {
            return -1;
        }
        ready = WaitReady(socket, Readiness::kWrite, deadline);
        if (ready <= 0) return ready;
    }
}

int32_t ReceiveWithTimeout(Socket socket, void* buffer, int32_t capacity, int32_t timeoutMs) {
    if (!platform::IsSocket(socket) || capacity < 0 || (buffer == nullptr && capacity > 0) || timeoutMs < 0) return -1;
    int ready = WaitReady(socket, Readiness::kRead, DeadlineAfter(timeoutMs));
    if (ready <= 0) return ready;
    for (;;) {
        const int64_t n = platform::ReceiveBytes(socket, buffer, static_cast<size_t>(capacity));
        if (n < 0 && platform::IsInterrupted(platform::LastSocketError())) continue;
        return n < 0 ? -1 : static_cast<int32_t>(n);
    }
}

Socket BindUdpPort(int32_t port, Socket udpSocket) {
    if (!platform::IsSocket(udpSocket)) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(udpSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        CloseSocket(udpSocket);
        return kNoSocket;
    }
    return udpSocket;
}

}  // namespace zevrin
