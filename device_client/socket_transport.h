// Socket helpers that carry every byte exchanged with a device: a connect
// bounded by a time-out, a send and a receive each guarded by one readiness
// wait, and the binding of a UDP socket. Stateless; any thread may call them
// on different sockets.
#pragma once

#include <cstdint>

namespace zevrin {

using Socket = int32_t;
inline constexpr Socket kNoSocket = -1;

// A connected TCP socket in blocking mode, or -1 (host not resolved, refused,
// nothing within timeoutMs). The socket is closed on every failure.
Socket ConnectWithTimeout(const char* host, int32_t port, int32_t timeoutMs);

// Bytes accepted (> 0), 0 when the socket did not take the bytes within
// timeoutMs, -1 on a socket error. Never raises SIGPIPE.
int32_t SendWithTimeout(Socket socket, const void* data, int32_t length, int32_t timeoutMs);

// Bytes received (> 0), 0 on time-out or when the peer closed, -1 on error.
// The bytes are not terminated.
int32_t ReceiveWithTimeout(Socket socket, void* buffer, int32_t capacity, int32_t timeoutMs);

// Binds udpSocket to the wildcard address and port. Returns udpSocket, or -1
// after closing it when the bind fails.
Socket BindUdpPort(int32_t port, Socket udpSocket);

// Closes a socket that is not -1 and sets the variable to -1 at once.
void CloseSocket(Socket& socket);

}  // namespace zevrin
