// Socket helpers that carry every byte exchanged with a device: a connect
// bounded by a time-out, a send and a receive each guarded by one readiness
// wait, and the binding of a UDP socket. Stateless; any thread may call them
// on different sockets.
#pragma once

#include <cstdint>

#include "common/platform.h"

namespace zevrin {

using Socket = platform::SocketHandle;
inline constexpr Socket kNoSocket = platform::kInvalidSocket;

// A connected TCP socket in blocking mode, or kNoSocket (host not resolved, refused,
// nothing within timeoutMs). IPv4 only: a dotted address or a host name
// (getaddrinfo). The attempt is made without blocking and counts as made only
// when the socket is writable and SO_ERROR reports no error. The socket is
// closed on every failure. A negative time-out fails at once.
Socket ConnectWithTimeout(const char* host, int32_t port, int32_t timeoutMs);

// Bytes accepted (> 0), 0 when the socket did not take the bytes within
// timeoutMs, -1 on a socket error. The whole send, not only the readiness
// wait, ends within timeoutMs: bytes a peer does not read in time count as
// timed out (0), even if part of them went out. Never raises SIGPIPE.
int32_t SendWithTimeout(Socket socket, const void* data, int32_t length, int32_t timeoutMs);

// One wait of at most timeoutMs, then one recv of up to capacity bytes.
// Bytes received (> 0), 0 on time-out or when the peer closed, -1 on error.
// The bytes are not terminated.
int32_t ReceiveWithTimeout(Socket socket, void* buffer, int32_t capacity, int32_t timeoutMs);

// Binds udpSocket to the wildcard address and port. Returns udpSocket, or kNoSocket
// after closing it when the bind fails.
Socket BindUdpPort(int32_t port, Socket udpSocket);

// Closes a socket that is not kNoSocket and sets the variable to kNoSocket at once.
void CloseSocket(Socket& socket);

}  // namespace zevrin
