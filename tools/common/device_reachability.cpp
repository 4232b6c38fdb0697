/*
 * Resolves host and port to every TCP address they name and tries each address in turn with a
 * non-blocking connect limited by the timeout, closing the socket straight after. The first
 * address that accepts ends the search with an empty string; otherwise the failure of the last
 * address becomes the reason text.
 */
#include "tools/common/device_reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zevrin {
namespace {

// One connection attempt; 0 or the errno that ended it (ETIMEDOUT for no answer).
int TryConnect(const addrinfo& address, int timeoutMs) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) return errno;
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        // Because the socket is non-blocking, connect returns EINPROGRESS at once; poll then waits
        // for the socket to become writable, and SO_ERROR gives the real outcome, 0 when the
        // connection was accepted. A poll error counts as no answer.
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            socklen_t length = sizeof error;
            if (ready <= 0) {
                error = ETIMEDOUT;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

std::string DeviceUnreachableReason(const std::string& host, int port, int timeoutMs) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) return where + ": host unknown (" + ::gai_strerror(lookup) + ")";
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    int error = 0;
    // Each address gets the full timeout, so the total wait grows with the number of addresses.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        error = TryConnect(*a, timeoutMs);
        if (error == 0) return {};
    }
    if (error == ETIMEDOUT) return where + ": no answer in " + std::to_string(timeoutMs) + " ms";
    std::string text = std::strerror(error);
    // The first letter of the strerror text is lower-cased to fit after the colon, so "Connection
    // refused" becomes "connection refused".
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return where + ": " + text;
}

}  // namespace zevrin
