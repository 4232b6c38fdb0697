// What differs between the POSIX and the Windows (Winsock, msvcrt) builds of
// the device client, its stream receiver and their tests: sockets and their
// errors, readiness waits, the UDP receive that tells an oversized datagram,
// and the read-only open of a file. Everything else is standard C++.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#endif

namespace zevrin::platform {

#if defined(_WIN32)
using SocketHandle = SOCKET;  // 64-bit on Win64
inline constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
using AddressLength = int;
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
using AddressLength = socklen_t;
#endif

// Whether a value can name a socket at all (POSIX: any negative value cannot).
inline bool IsSocket(SocketHandle socket) {
#if defined(_WIN32)
    return socket != INVALID_SOCKET;
#else
    return socket >= 0;
#endif
}

// --- the network layer's start count ----------------------------------------

#if defined(_WIN32)
// Winsock counts its own starts: every successful WSAStartup needs one
// WSACleanup.
inline bool StartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
inline void StopSockets() { WSACleanup(); }
// One start that lasts as long as the process, taken by the first socket:
// the library and its tests work whether or not the caller started the
// network layer, as on POSIX systems.
inline void EnsureSocketsStarted() {
    static std::once_flag started;
    std::call_once(started, [] { StartSockets(); });
}
#else
inline bool StartSockets() { return true; }
inline void StopSockets() {}
inline void EnsureSocketsStarted() {}
#endif

// --- sockets ------------------------------------------------------------------

// An IPv4 socket (SOCK_STREAM or SOCK_DGRAM) that child processes do not
// inherit, or kInvalidSocket.
inline SocketHandle OpenSocket(int type) {
    EnsureSocketsStarted();
#if defined(_WIN32)
    return WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
#endif
}

inline void CloseSocketHandle(SocketHandle socket) {
#if defined(_WIN32)
    closesocket(socket);
#else
    close(socket);
#endif
}

// The error of the last failed socket call on this thread.
inline int LastSocketError() {
#if defined(_WIN32)
    return WSAGetLastError();
#else
    return errno;
#endif
}

inline bool IsInterrupted(int error) {
#if defined(_WIN32)
    return error == WSAEINTR;
#else
    return error == EINTR;
#endif
}

inline bool IsWouldBlock(int error) {
#if defined(_WIN32)
    return error == WSAEWOULDBLOCK;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

// A non-blocking connect that is under way rather than refused.
inline bool IsConnectPending(int error) {
#if defined(_WIN32)
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
#else
    return error == EINPROGRESS || error == EINTR;
#endif
}

inline bool IsConnectionReset(int error) {
#if defined(_WIN32)
    return error == WSAECONNRESET;
#else
    return error == ECONNRESET;
#endif
}

inline bool SetBlocking(SocketHandle socket, bool blocking) {
#if defined(_WIN32)
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
#else
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
#endif
}

inline bool SetIntOption(SocketHandle socket, int level, int name, int value) {
    return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

inline int IntOption(SocketHandle socket, int level, int name, int fallback) {
    int value = fallback;
    AddressLength length = sizeof value;
    if (getsockopt(socket, level, name, reinterpret_cast<char*>(&value), &length) != 0) return fallback;
    return value;
}

enum class Readiness { kRead, kWrite };

// One readiness wait of at most timeoutMs: 1 ready, 0 timed out, -1 error.
// An interrupted wait goes on with the time that is left. A write wait also
// ends when a connect attempt failed: the caller reads SO_ERROR to tell.
inline int WaitSocket(SocketHandle socket, Readiness what, int timeoutMs) {
#if defined(_WIN32)
    // select with the exception set: a refused connect shows only there.
    fd_set wanted, failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(socket, &wanted);
    FD_SET(socket, &failed);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(0, what == Readiness::kRead ? &wanted : nullptr,
                             what == Readiness::kWrite ? &wanted : nullptr, &failed, &wait);
    if (ready == SOCKET_ERROR) return -1;
    return ready > 0 ? 1 : 0;
#else
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd watch{socket, static_cast<short>(what == Readiness::kRead ? POLLIN : POLLOUT), 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready > 0 && (watch.revents & POLLNVAL) != 0) return -1;
        return ready > 0 ? 1 : 0;
    }
#endif
}

// One send that never blocks and never raises SIGPIPE: bytes taken, or -1
// with LastSocketError() (would-block when there is no room). The socket's
// own blocking mode is left as it was.
inline int64_t SendWithoutBlocking(SocketHandle socket, const void* data, size_t length) {
#if defined(_WIN32)
    // Winsock has no per-call flag: the socket is non-blocking for this call.
    if (!SetBlocking(socket, false)) return -1;
    const int sent =
        send(socket, static_cast<const char*>(data), static_cast<int>(length > INT32_MAX ? INT32_MAX : length), 0);
    const int error = WSAGetLastError();
    SetBlocking(socket, true);
    WSASetLastError(error);
    return sent;
#else
    return send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
}

// A send that waits for room as the socket's mode says; never raises SIGPIPE.
inline int64_t SendBytes(SocketHandle socket, const void* data, size_t length) {
#if defined(_WIN32)
    return send(socket, static_cast<const char*>(data), static_cast<int>(length > INT32_MAX ? INT32_MAX : length), 0);
#else
    return send(socket, data, length, MSG_NOSIGNAL);
#endif
}

inline int64_t ReceiveBytes(SocketHandle socket, void* into, size_t capacity) {
#if defined(_WIN32)
    return recv(socket, static_cast<char*>(into), static_cast<int>(capacity > INT32_MAX ? INT32_MAX : capacity), 0);
#else
    return recv(socket, into, capacity, 0);
#endif
}

// Receives one waiting datagram into `into` and names its sender. Returns
// the datagram's real length, which is larger than capacity when it did not
// fit (its bytes are then lost); -1 with LastSocketError() on error.
inline int64_t ReceiveDatagram(SocketHandle socket, void* into, size_t capacity, sockaddr_in* sender) {
    AddressLength senderLength = sizeof *sender;
#if defined(_WIN32)
    const int length = recvfrom(socket, static_cast<char*>(into), static_cast<int>(capacity), 0,
                                reinterpret_cast<sockaddr*>(sender), &senderLength);
    // Winsock cuts an oversized datagram and says so, without its length.
    if (length == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return static_cast<int64_t>(capacity) + 1;
    return length;
#else
    // MSG_TRUNC makes the result the datagram's real length.
    return recvfrom(socket, into, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender),
                    &senderLength);
#endif
}

// --- files ----------------------------------------------------------------------

// A regular file opened for binary reading, or -1 (missing, not a regular
// file). `path` is UTF-8. On POSIX systems the open never blocks: a FIFO would wait for a
// writer. On Windows the file is opened in binary mode: a text-mode read
// stops at the first 0x1A byte.
inline int OpenRegularFileForReading(const char* path, uint64_t* size) {
#if defined(_WIN32)
    // The path is UTF-8; Windows' narrow functions would read it in the
    // system's code page.
    int fd = -1;
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (wideLength > 0) {
        std::wstring wide(static_cast<size_t>(wideLength), L'\0');
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), wideLength) == wideLength) {
            fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        }
    }
    struct _stati64 info {};
    if (fd >= 0 && (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)) {
        _close(fd);
        fd = -1;
    }
#else
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
#endif
    *size = fd >= 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return fd;
}

// Up to count bytes; 0 at the end, -1 on error.
inline int64_t ReadFileBytes(int fd, char* buffer, size_t count) {
#if defined(_WIN32)
    return _read(fd, buffer, static_cast<unsigned>(count > INT32_MAX ? INT32_MAX : count));
#else
    for (;;) {
        const ssize_t n = read(fd, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
#endif
}

inline void CloseFile(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

}  // namespace zevrin::platform
