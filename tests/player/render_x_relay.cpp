/*
 * Relays X connections from a display number of its own to the real server of DISPLAY. One thread
 * polls the listener, an eventfd and both sockets of each pair. Stall and Resume only flip a flag
 * and signal the eventfd. The thread rebuilds its poll set from that flag each round. While
 * stalled, no socket is read, so bytes wait in kernel buffers and pass on after Resume.
 */
#include "render_x_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace zevrin::test {
namespace {

// A Unix socket address; `abstract` puts the path in the abstract namespace,
// where X servers and clients on Linux look first.
sockaddr_un Address(const std::string& path, bool abstract, socklen_t* size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, already there from the zeroing, and has no
    // terminator; a filesystem path counts its trailing zero. For a 17-byte path both sizes are
    // sun_path's offset plus 18.
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.c_str(), path.size());
    *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return address;
}

int ConnectTo(const std::string& path) {
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t size = 0;
        const sockaddr_un address = Address(path, abstract, &size);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return fd;
        close(fd);
    }
    return -1;
}

bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

StallingXRelay::StallingXRelay() {
    const char* display = std::getenv("DISPLAY");
    // Only a local display such as ":1" or ":1.0" is relayed; atoi stops at the dot, so both give
    // socket X1.
    if (display == nullptr || display[0] != ':') return;
    server_ = "/tmp/.X11-unix/X" + std::to_string(std::atoi(display + 1));
    // The first number whose abstract name binds and listens wins; a taken name fails bind and the
    // next is tried.
    for (int number = 500; number < 600 && listener_ < 0; ++number) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t size = 0;
        const sockaddr_un address = Address("/tmp/.X11-unix/X" + std::to_string(number), true, &size);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(fd, 8) == 0) {
            listener_ = fd;
            display_ = number;
        } else {
            close(fd);
        }
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
}

StallingXRelay::~StallingXRelay() {
    // Cleared before the wake, so the woken thread leaves its loop without waiting for the poll
    // timeout.
    running_ = false;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (const auto& [client, server] : pairs_) {
        close(client);
        close(server);
    }
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
}

void StallingXRelay::Stall() {
    stalled_ = true;
    Wake();
}

void StallingXRelay::Resume() {
    stalled_ = false;
    Wake();
}

void StallingXRelay::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void StallingXRelay::Run() {
    while (running_) {
        // Entry 0 is the eventfd, 1 the listener, and pair i has its client at 2 + 2i and its
        // server at 3 + 2i, as read back below.
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        const bool passing = !stalled_;
        for (const auto& [client, server] : pairs_) {
            // A stalled pair asks for no events, so its sockets go unread; hangups poll still
            // reports are ignored until passing resumes.
            fds.push_back({client, static_cast<short>(passing ? POLLIN : 0), 0});
            fds.push_back({server, static_cast<short>(passing ? POLLIN : 0), 0});
        }
        if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
        }
        // Pairs accepted now join after this round: fds has entries only for
        // those polled.
        std::vector<std::pair<int, int>> open;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // Each accepted client gets its own server connection; if that fails, the client is
            // closed at once.
            const int server = client >= 0 ? ConnectTo(server_) : -1;
            if (server >= 0) {
                open.emplace_back(client, server);
            } else if (client >= 0) {
                close(client);
            }
        }
        if (!passing) {
            pairs_.insert(pairs_.end(), open.begin(), open.end());
            continue;
        }
        for (size_t i = 0; i < pairs_.size(); ++i) {
            const auto [client, server] = pairs_[i];
            bool ok = true;
            // One recv of up to 64 KiB per direction per round; a hangup or error also leads to
            // recv, whose 0 or -1 ends the pair.
            for (const auto& [from, to, revents] : {std::tuple{client, server, fds[2 + 2 * i].revents},
                                                    std::tuple{server, client, fds[3 + 2 * i].revents}}) {
                if (!ok || !(revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t got = recv(from, buffer, sizeof buffer, 0);
                ok = got > 0 && WriteAll(to, buffer, got);
            }
            // Surviving pairs follow those accepted this round; a failed pair is dropped with both
            // its sockets closed.
            if (ok) {
                open.emplace_back(client, server);
            } else {
                close(client);
                close(server);
            }
        }
        pairs_ = std::move(open);
    }
}

}  // namespace zevrin::test
