/*
 * Runs the device's TCP control port. start resolves and binds an IPv4 listening socket. run polls
 * that socket together with a wake descriptor and gives each accepted client a thread of its own,
 * and stop ends them all. Each thread reads exactly one request, header then body, and answers it:
 * UPGRADE images are hashed as they stream in, PLAY is acknowledged and then handed to
 * StreamSender on the same socket, and HandleCommand answers every other command. mutex_ guards
 * connections_ and openFds_, which the accept loop, the connection threads and stop all touch, and
 * every wait loop checks stopping_; start must succeed before run, and stop (also run by the
 * destructor) follows run.
 */
#include "control_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "log.h"
#include "request.h"
#include "sha256.h"
#include "stream_sender.h"

namespace zevrin::device {
namespace {

using Clock = std::chrono::steady_clock;

// Once this many connections are live, a new client gets an unavailable reply and is closed at
// once.
constexpr size_t kMaxConnections = 64;
// The blank line ending the header must arrive within this many bytes, or the request is refused
// as bad.
constexpr size_t kMaxHeaderBytes = 8192;
// A larger Content-Length is refused before any of the body is read, so it is never buffered.
constexpr int64_t kMaxBodyBytes = 65536;  // every command but UPGRADE
// A client that sends nothing for this long is dropped.
constexpr auto kIdleLimit = std::chrono::seconds(10);

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. With the send timeout set in run, a peer that stops reading makes send
// fail and this return false.
bool SendAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Gives "ip:port", or "?" when getpeername fails, in which case `out` is left as it was.
std::string PeerName(int fd, sockaddr_in* out = nullptr) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
    if (out) *out = addr;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace

ControlServer::ControlServer(const DeviceOptions& options, SettingsStore& store) : options_(options), store_(store) {}

ControlServer::~ControlServer() { stop(); }

// Uses the first IPv4 result of getaddrinfo, then reads the address back after bind. With port 0
// the kernel's choice becomes boundPort_ and the port that identity_ reports.
bool ControlServer::start(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options_.listenPort);
    int rc = ::getaddrinfo(options_.listenAddress.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve " + options_.listenAddress + ": " + gai_strerror(rc);
        return false;
    }
    sockaddr_in addr{};
    // The AF_INET hint makes ai_addr a sockaddr_in, so copying exactly that size is enough.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    // Lets a restarted device bind the port again while old connections still linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        error = "cannot listen on " + options_.listenAddress + ":" + port + ": " + strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    boundAddress_ = text;
    boundPort_ = ntohs(addr.sin_port);
    identity_.listenPort = boundPort_;
    return true;
}

// The 500 ms poll timeout makes reapFinished run at least twice a second even when nobody
// connects.
void ControlServer::run(int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(fds, 2, 500);
        reapFinished();
        if (n < 0 && errno != EINTR) {
            Log("poll failed: %s", strerror(errno));
            return;
        }
        if (n <= 0) continue;
        // Any event on the wake descriptor ends the loop, even with a client waiting to be
        // accepted.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A 3 s send timeout keeps a non-reading client from blocking its thread forever.
        // TCP_NODELAY sends small replies without waiting.
        timeval sendTimeout{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        // Held through thread creation so the fd is in openFds_, where stop can shut it down,
        // before its thread can run.
        std::lock_guard lock(mutex_);
        if (connections_.size() >= kMaxConnections) {
            Log("too many connections; %s refused", PeerName(fd).c_str());
            SendAll(fd, FormatReply(kStatusUnavailable));
            ::close(fd);
            continue;
        }
        // Kept on the heap so the raw pointer given to the thread stays valid until reapFinished
        // or stop joins and frees it.
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        openFds_.insert(fd);
        // std::thread throws std::system_error when no thread can be made; the client is then
        // closed without a reply.
        try {
            raw->thread = std::thread(&ControlServer::serve, this, fd, raw);
        } catch (const std::exception& e) {
            Log("no thread for a connection: %s", e.what());
            openFds_.erase(fd);
            ::close(fd);
            continue;
        }
        connections_.push_back(std::move(connection));
    }
}

// Unlinks finished connections under the lock but joins them outside it. done is serve's last
// step, so these joins return promptly and the lock is never held while waiting.
void ControlServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) c->thread.join();
}

// Calling it twice is harmless: the second call finds listenFd_ at -1 and connections_ empty.
// stopping_ lets the receive loops and reply delays return within about 200 ms.
void ControlServer::stop() {
    stopping_.store(true);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        // Wakes threads blocked in a receive or send on their connection.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        // Takes every connection, reaped or not, so all threads are joined before stop returns.
        all.swap(connections_);
    }
    for (auto& c : all) c->thread.join();
}

// Body of each connection thread. Exceptions are logged so they cannot end the process. The fd is
// closed under the lock, so stop never shuts down a number that was already closed and handed to a
// new socket.
void ControlServer::serve(int fd, Connection* connection) {
    const std::string peer = PeerName(fd);
    try {
        serveRequest(fd, peer);
    } catch (const std::exception& e) {
        Log("connection %s: %s", peer.c_str(), e.what());
    }
    {
        std::lock_guard lock(mutex_);
        openFds_.erase(fd);
        ::close(fd);
    }
    connection->done.store(true);
}

namespace {

// Receives into `out` (appending) until `enough` says stop. Gives up after
// kIdleLimit without bytes, when the peer closes, or when the device stops.
template <typename Enough>
bool ReceiveUntil(int fd, std::string& out, const std::atomic<bool>& stopping, size_t limit, Enough&& enough) {
    // `enough` is tested before each read, so bytes already in `out` can satisfy it without
    // reading. The idle timer restarts with each chunk, so a slow but steady client is kept. Reads
    // never take `out` past `limit`; reaching it without `enough` returns false.
    auto lastData = Clock::now();
    char chunk[16384];
    while (!enough()) {
        if (stopping.load() || out.size() >= limit) return false;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, 200);
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) {
            if (Clock::now() - lastData > kIdleLimit) return false;
            continue;
        }
        ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, limit - out.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out.append(chunk, static_cast<size_t>(got));
        lastData = Clock::now();
    }
    return true;
}

}  // namespace

// Handles exactly one request per connection; serve closes the socket when this returns.
void ControlServer::serveRequest(int fd, const std::string& peer) {
    std::string data;
    size_t headerEnd = std::string::npos;
    if (!ReceiveUntil(fd, data, stopping_, kMaxHeaderBytes, [&] {
            headerEnd = data.find("\r\n\r\n");
            return headerEnd != std::string::npos;
        })) {
        // Reaching the limit means no blank line appeared in 8192 bytes. Empty data means the
        // client left without sending anything and is dropped silently.
        if (data.size() >= kMaxHeaderBytes) {
            Log("%s: request header too long; refused", peer.c_str());
            SendAll(fd, FormatReply(kStatusBadRequest));
        } else if (!data.empty()) {
            Log("%s: incomplete request dropped (%zu bytes)", peer.c_str(), data.size());
        }
        return;
    }
    std::string error;
    auto header = ParseRequestHeader(data.substr(0, headerEnd), error);
    // The header read may already hold body bytes: "GET...\r\n\r\nKEY=1" leaves "KEY=1" here,
    // after the four separator bytes.
    std::string body = data.substr(headerEnd + 4);
    // Sleeps faults.replyDelayMs in 10 ms steps, checking stopping_, so even a 600000 ms delay
    // cannot hold up stop for long.
    auto replyDelay = [&] {
        auto until = Clock::now() + std::chrono::milliseconds(options_.faults.replyDelayMs);
        while (Clock::now() < until && !stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    if (!header) {
        Log("%s: bad request (%s); refused", peer.c_str(), error.c_str());
        replyDelay();
        SendAll(fd, FormatReply(kStatusBadRequest));
        return;
    }

    if (header->command == "UPGRADE") {
        // The image is hashed as it arrives; it is never held whole.
        Sha256 digest;
        // UPGRADE is not bound by kMaxBodyBytes. For a Content-Length of 100000 with 3000 bytes
        // arrived alongside the header, received starts at 3000 and the loop then asks for
        // min(65536, 97000).
        const uint64_t expected = static_cast<uint64_t>(header->contentLength);
        uint64_t received = std::min<uint64_t>(body.size(), expected);
        digest.update(body.data(), static_cast<size_t>(received));
        char chunk[65536];
        auto lastData = Clock::now();
        bool complete = received == expected;
        while (!complete && !stopping_.load()) {
            pollfd p{fd, POLLIN, 0};
            int n = ::poll(&p, 1, 200);
            if (n < 0 && errno != EINTR) break;
            if (n <= 0) {
                if (Clock::now() - lastData > kIdleLimit) break;
                continue;
            }
            // Never asks for more than the declared length, so the count ends exactly at expected.
            ssize_t got = ::recv(fd, chunk, std::min<uint64_t>(sizeof chunk, expected - received), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            digest.update(chunk, static_cast<size_t>(got));
            received += static_cast<uint64_t>(got);
            lastData = Clock::now();
            complete = received == expected;
        }
        // Reached on a timeout, peer close, error or stop. Unlike the other replies, this one is
        // sent without the configured delay.
        if (!complete) {
            Log("UPGRADE from %s incomplete: %llu of %llu bytes; refused", peer.c_str(),
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(expected));
            SendAll(fd, FormatReply(kStatusBadRequest, "ERROR=incomplete image\r\n"));
            return;
        }
        const std::string hex = digest.finishHex();
        Log("UPGRADE from %s: received %llu bytes, sha256 %s", peer.c_str(), static_cast<unsigned long long>(received),
            hex.c_str());
        replyDelay();
        // The reply reports the byte count and the lowercase-free hex digest as SIZE and SHA256
        // lines.
        SendAll(fd, FormatReply(kStatusOk, "SIZE=" + std::to_string(received) + "\r\nSHA256=" + hex + "\r\n"));
        return;
    }

    if (header->contentLength > kMaxBodyBytes) {
        Log("%s from %s: body of %lld bytes too large; refused", header->command.c_str(), peer.c_str(),
            static_cast<long long>(header->contentLength));
        replyDelay();
        SendAll(fd, FormatReply(kStatusBadRequest));
        return;
    }
    const size_t bodyLength = static_cast<size_t>(header->contentLength);
    // Reads more only when the header read did not already bring the whole body.
    if (body.size() < bodyLength &&
        !ReceiveUntil(fd, body, stopping_, bodyLength, [&] { return body.size() >= bodyLength; })) {
        Log("%s from %s: body incomplete; dropped", header->command.c_str(), peer.c_str());
        return;
    }
    // Trims any bytes past Content-Length that arrived with the header.
    body.resize(bodyLength);
    replyDelay();

    // Every command except PLAY and UPGRADE gets its complete reply from HandleCommand.
    if (header->command != "PLAY") {
        SendAll(fd, HandleCommand(*header, body, store_, identity_));
        return;
    }

    // The stream goes to the peer's own IP address. The port is then replaced: RPORT for UDP, 0
    // for TCP.
    sockaddr_in target{};
    PeerName(fd, &target);
    // Transport 1 selects UDP; any other value streams over this TCP connection.
    const bool udp = header->transport == 1;
    Log("PLAY from %s over %s%s", peer.c_str(), udp ? "UDP to port " : "TCP",
        udp ? std::to_string(header->rport).c_str() : "");
    if (options_.faults.refusePlay) {
        Log("PLAY refused (--refuse-play)");
        SendAll(fd, FormatReply(kStatusForbidden));
        return;
    }
    if (udp && header->rport <= 0) {
        Log("PLAY over UDP without RPORT; refused");
        SendAll(fd, FormatReply(kStatusBadRequest, "ERROR=RPORT missing\r\n"));
        return;
    }
    target.sin_port = htons(static_cast<uint16_t>(udp ? header->rport : 0));
    // The OK reply must go out before streaming starts. If it cannot be sent, no stream is
    // started.
    if (!SendAll(fd, FormatReply(kStatusOk))) return;
    // Streams on this connection's thread and socket; it is given stopping_ along with the fd.
    StreamSender sender(options_, store_, stopping_, fd, udp, target, peer);
    sender.run();
}

}  // namespace zevrin::device
