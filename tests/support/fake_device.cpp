/*
 * Runs a scripted TCP peer on a loopback address for the stream tests. The constructor binds a
 * listener on a port chosen by the system and starts an acceptor thread. Each accepted connection
 * gets its own worker thread, which runs the next queued script or, when the queue is empty, the
 * default one. Scripts drive a Connection whose reads, sends and pauses wait in steps of at most
 * 100 ms or on the device's shared condition variable, and give up once the device is stopping.
 * Because of this, Stop can shut sockets down, wake every waiter and join every thread. Requests
 * that are read are recorded under the shared mutex so tests can wait for them. Two further
 * endpoints are provided: one whose accept queue is filled in advance, and one port with nothing
 * listening.
 */
#include "fake_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zevrin::test {
namespace {

using Clock = std::chrono::steady_clock;
using platform::IsSocket;
using platform::kInvalidSocket;
using platform::SocketHandle;

// Milliseconds left until the deadline, clamped to 0..100, so every wait wakes at least each 100
// ms to check for a stop. For example, 250 ms left gives 100, and a passed deadline gives 0.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 100));
}

sockaddr_in LoopbackAddress(const char* address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // An address that does not parse throws instead of leaving the socket bound to a zero address.
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
        throw std::runtime_error(std::string("fake device: not an IPv4 address: ") + address);
    }
    return addr;
}

// 1 when the socket has something to read (or its peer closed), 0 after
// timeoutMs, -1 on error.
int WaitReadable(SocketHandle socket, int timeoutMs) {
    return platform::WaitSocket(socket, platform::Readiness::kRead, timeoutMs);
}

// Reads back the port actually bound, which is how a bind to port 0 learns the number the system
// chose.
int BoundPort(SocketHandle fd) {
    sockaddr_in addr{};
    platform::AddressLength len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("fake device: getsockname failed");
    }
    return ntohs(addr.sin_port);
}

// Binds to port 0 so the system picks a free port, then reports that port through *port. On a bind
// or listen failure the socket is closed before throwing.
SocketHandle ListenOn(const char* address, int backlog, int* port) {
    SocketHandle fd = platform::OpenSocket(SOCK_STREAM);
    if (!IsSocket(fd)) throw std::runtime_error("fake device: socket failed");
#ifndef _WIN32
    // Winsock's SO_REUSEADDR would let another socket take the bound port.
    platform::SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    sockaddr_in addr = LoopbackAddress(address, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0) {
        platform::CloseSocketHandle(fd);
        throw std::runtime_error("fake device: bind/listen failed");
    }
    *port = BoundPort(fd);
    return fd;
}

// Matches the key in upper case only. The key is 15 characters, so strtoll starts right after the
// colon and skips any spaces: "CONTENT-LENGTH: 42" gives 42. A header without the key gives 0.
int64_t ContentLengthOf(const std::string& header) {
    auto at = header.find("CONTENT-LENGTH:");
    if (at == std::string::npos) return 0;
    return std::strtoll(header.c_str() + at + 15, nullptr, 10);
}

}  // namespace

// Text before the first CRLF, or all the bytes when no CRLF arrived.
std::string Request::RequestLine() const {
    auto end = bytes.find("\r\n");
    return bytes.substr(0, end);
}

// Text up to the first space or CR, so "PLAY /x HDMI/1.0" gives "PLAY".
std::string Request::Command() const { return bytes.substr(0, bytes.find_first_of(" \r")); }

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(FakeDevice& device, SocketHandle socket, int index)
    : device_(device), fd_(socket), index_(index) {}

Connection::~Connection() { Close(); }

bool Connection::Stopping() const { return device_.stopping_.load(); }

// Reads the header up to the blank line, then exactly content-length body bytes. It returns true
// only when both arrive before the timeout, a stop, an error or the peer closing. Whatever arrived
// is recorded even when incomplete. With keepBody false, body bytes are only counted, so a large
// upload is not kept.
bool Connection::ReadRequest(Request* out, std::chrono::milliseconds timeout, bool keepBody) {
    Request request;
    const auto deadline = Clock::now() + timeout;
    std::string received;
    size_t headerEnd = std::string::npos;
    int64_t bodyWanted = 0;
    int64_t bodySeen = 0;
    char chunk[65536];
    bool closed = false;

    while (!Stopping() && IsSocket(fd_)) {
        // Checked before waiting, so a body that came entirely with the header ends the loop
        // without another wait.
        if (headerEnd != std::string::npos && bodySeen >= bodyWanted) break;
        int ready = WaitReadable(fd_, RemainingMs(deadline));
        if (ready < 0) break;
        if (ready == 0) {
            if (Clock::now() >= deadline) break;
            continue;
        }
        size_t want = sizeof chunk;
        if (headerEnd != std::string::npos) {
            // After the header, asks for no more than the body still missing: with 10 bytes left,
            // want is 10.
            want = static_cast<size_t>(std::min<int64_t>(bodyWanted - bodySeen, sizeof chunk));
        }
        const int64_t n = platform::ReceiveBytes(fd_, chunk, want);
        if (n <= 0) {
            closed = true;
            break;
        }
        if (headerEnd == std::string::npos) {
            received.append(chunk, static_cast<size_t>(n));
            auto at = received.find("\r\n\r\n");
            if (at != std::string::npos) {
                headerEnd = at + 4;
                request.header = received.substr(0, headerEnd);
                request.contentLength = ContentLengthOf(request.header);
                bodyWanted = std::max<int64_t>(request.contentLength, 0);
                std::string rest = received.substr(headerEnd);
                received.resize(headerEnd);
                // Bytes past the body would belong to a next request: not expected here.
                bodySeen = static_cast<int64_t>(rest.size());
                if (keepBody) received += rest;
            }
        } else {
            bodySeen += n;
            if (keepBody) received.append(chunk, static_cast<size_t>(n));
        }
    }
    (void)closed;
    // An interrupted body or a missing blank line leaves complete false even though the bytes are
    // returned.
    request.complete = headerEnd != std::string::npos && bodySeen >= bodyWanted;
    request.bytes = std::move(received);
    if (headerEnd != std::string::npos && keepBody) request.body = request.bytes.substr(headerEnd);
    if (!request.bytes.empty()) device_.Record(request);
    bool complete = request.complete;
    if (out != nullptr) *out = std::move(request);
    return complete;
}

// Keeps writing until every byte is sent. It retries interrupted and would-block sends and gives
// up on a stop, a closed handle, an error, or a send that moves nothing.
bool Connection::Send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!IsSocket(fd_) || Stopping()) return false;
        // Waits for room in short steps: a stop has to end a send to a peer
        // that does not read, and Winsock's shutdown does not wake a send
        // blocked on the socket.
        const int ready = platform::WaitSocket(fd_, platform::Readiness::kWrite, 100);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const int64_t n = platform::SendWithoutBlocking(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0) {
            const int error = platform::LastSocketError();
            if (platform::IsInterrupted(error) || platform::IsWouldBlock(error)) continue;
            return false;
        }
        if (n == 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The pause comes between pieces, never before the first. A stop during a pause ends the sequence
// with false.
bool Connection::SendChunks(const std::vector<std::string>& pieces, std::chrono::milliseconds pause) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !Pause(pause)) return false;
        if (!Send(pieces[i])) return false;
    }
    return true;
}

// Collects bytes until the peer closes, an error, a stop or the deadline, and returns whatever
// arrived in every case.
std::string Connection::ReadUntilClosed(std::chrono::milliseconds timeout) {
    std::string bytes;
    const auto deadline = Clock::now() + timeout;
    char chunk[65536];
    while (IsSocket(fd_) && !Stopping() && Clock::now() < deadline) {
        int ready = WaitReadable(fd_, RemainingMs(deadline));
        if (ready < 0) break;
        if (ready == 0) continue;
        const int64_t n = platform::ReceiveBytes(fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

// Data that arrives is thrown away and the wait goes on. The result is true only for an orderly
// close or a connection reset, and false on timeout, stop or a wait error.
bool Connection::WaitForPeerClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char chunk[65536];
    while (IsSocket(fd_) && !Stopping() && Clock::now() < deadline) {
        int ready = WaitReadable(fd_, RemainingMs(deadline));
        if (ready < 0) return false;
        if (ready == 0) continue;
        const int64_t n = platform::ReceiveBytes(fd_, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) return platform::IsConnectionReset(platform::LastSocketError());
    }
    return false;
}

bool Connection::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(device_.mutex_);
    // wait_for with a predicate returns the predicate's value, so this is true when the full
    // duration passed and false when a stop cut it short.
    return !device_.changed_.wait_for(lock, duration, [this] { return device_.stopping_.load(); });
}

// Waits without a time limit until Release or Stop, and returns released_, so a stop alone gives
// false.
bool Connection::WaitForRelease() {
    std::unique_lock lock(device_.mutex_);
    device_.changed_.wait(lock, [this] { return device_.released_ || device_.stopping_.load(); });
    return device_.released_;
}

// Runs under the device mutex so it cannot interleave with Stop's shutdown loop. Removing the
// handle from openFds_ keeps Stop from shutting down a handle number the system may reuse. A
// second call returns early.
void Connection::Close() {
    std::lock_guard lock(device_.mutex_);
    if (!IsSocket(fd_)) return;
    auto& fds = device_.openFds_;
    fds.erase(std::remove(fds.begin(), fds.end(), fd_), fds.end());
    platform::CloseSocketHandle(fd_);
    fd_ = kInvalidSocket;
}

// Lingering with a zero timeout makes the close send a reset instead of an orderly end, so the
// peer sees the connection reset.
void Connection::Reset() {
    if (IsSocket(fd_)) {
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    }
    Close();
}

// ---------------------------------------------------------------------------
// FakeDevice

FakeDevice::FakeDevice(const char* address) : address_(address), defaultScript_(Silent()) {
    listenFd_ = ListenOn(address, 64, &port_);
    // A connection may be gone between the wait and the accept: the accept
    // must not block then, or Stop would wait for it (Winsock's shutdown of a
    // listener wakes no accept).
    platform::SetBlocking(listenFd_, false);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeDevice::~FakeDevice() { Stop(); }

// May run twice, once from a caller and once from the destructor. The exchange marks the device
// stopping only once.
void FakeDevice::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_.exchange(true)) {
            // Already stopped (or stopping on another thread); threads are joined there.
            if (!acceptor_.joinable() && workers_.empty()) return;
        }
        // Shutdown rather than close: each handle still belongs to its Connection, which closes
        // it, while blocked waits on it return at once.
        for (SocketHandle fd : openFds_) ShutdownSocket(fd);
        if (IsSocket(listenFd_)) ShutdownSocket(listenFd_);  // wakes the accept wait
    }
    // Wakes Pause, WaitForRelease and every WaitFor caller so they recheck stopping_.
    changed_.notify_all();
    // The acceptor is joined first so that workers_ no longer grows once it is swapped out.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        // Worker threads lock mutex_ when they finish, so they are joined only after the lock is
        // released.
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker->thread.join();
    if (IsSocket(listenFd_)) {
        platform::CloseSocketHandle(listenFd_);
        listenFd_ = kInvalidSocket;
    }
}

void FakeDevice::AcceptLoop() {
    while (!stopping_.load()) {
        // Polls the listener every 50 ms so a stop is noticed even when no connection arrives.
        if (WaitReadable(listenFd_, 50) <= 0) continue;
#ifdef _WIN32
        // Not inherited by child processes: the listener was made that way.
        SocketHandle fd = accept(listenFd_, nullptr, nullptr);
#else
        SocketHandle fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
#endif
        if (!IsSocket(fd)) continue;
        platform::SetBlocking(fd, true);  // Winsock gives it the listener's mode
        std::lock_guard lock(mutex_);
        // A connection accepted after a stop began is closed without a script, so no worker starts
        // once stopping is set.
        if (stopping_.load()) {
            platform::CloseSocketHandle(fd);
            break;
        }
        // Queued scripts are used once each, in the order they were pushed, by successive
        // connections. After that the default script serves them all.
        Script script = defaultScript_;
        if (!queued_.empty()) {
            script = std::move(queued_.front());
            queued_.pop_front();
        }
        // Reaps finished workers on each accept so the list does not grow over many connections.
        JoinFinishedWorkers();
        int index = connections_++;
        // Registered under the same lock before the worker starts, so Stop can always shut it
        // down. Connection::Close removes it again.
        openFds_.push_back(fd);
        auto worker = std::make_unique<Worker>();
        Worker* self = worker.get();
        worker->thread = std::thread([this, self, fd, index, script = std::move(script)] {
            {
                // The Connection is destroyed in this inner scope before done is set, so its
                // socket is already closed when the worker counts as finished.
                Connection connection(*this, fd, index);
                if (script) script(connection);
            }
            std::lock_guard done(mutex_);
            ++finished_;
            self->done = true;
            changed_.notify_all();
        });
        workers_.push_back(std::move(worker));
        changed_.notify_all();
    }
}

// Must be called with mutex_ held. Erasing while iterating keeps the remaining workers in accept
// order.
void FakeDevice::JoinFinishedWorkers() {
    // A finished worker only has to leave the function after setting done.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void FakeDevice::SetScript(Script script) {
    std::lock_guard lock(mutex_);
    // Applies only to connections accepted after this call.
    defaultScript_ = std::move(script);
}

void FakeDevice::PushScript(Script script) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(script));
}

void FakeDevice::Release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void FakeDevice::Record(const Request& request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Wakes WaitFor callers so a request-count wait can end.
    changed_.notify_all();
}

std::vector<std::string> FakeDevice::Requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> bytes;
    for (const auto& r : requests_) bytes.push_back(r.bytes);
    return bytes;
}

std::vector<Request> FakeDevice::ParsedRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeDevice::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int FakeDevice::FinishedCount() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// The predicate is checked under mutex_, so it can read the device's fields directly. On timeout
// the predicate's last value is returned.
bool FakeDevice::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
}

bool FakeDevice::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return connections_ >= count; }, timeout);
}

bool FakeDevice::WaitForRequests(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return static_cast<int>(requests_.size()) >= count; }, timeout);
}

bool FakeDevice::WaitForCommand(std::string_view command, int count, std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&] {
            return std::count_if(requests_.begin(), requests_.end(),
                                 [&](const Request& r) { return r.complete && r.Command() == command; }) >= count;
        },
        timeout);
}

bool FakeDevice::WaitForFinished(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return finished_ >= count; }, timeout);
}

// ---------------------------------------------------------------------------
// Ready-made scripts

Script Reply(std::string bytes) {
    return [bytes = std::move(bytes)](Connection& c) {
        // The reply is sent only after a complete request.
        if (c.ReadRequest()) c.Send(bytes);
    };
}

Script ReplyChunks(std::vector<std::string> pieces, std::chrono::milliseconds pause) {
    return [pieces = std::move(pieces), pause](Connection& c) {
        if (c.ReadRequest()) c.SendChunks(pieces, pause);
    };
}

// Reads one request, then waits for the peer to close without ever replying.
Script Silent() {
    return [](Connection& c) {
        c.ReadRequest(nullptr, 600s);
        c.WaitForPeerClose(600s);
    };
}

Script CloseAtOnce() {
    // Closes before reading anything.
    return [](Connection& c) { c.Close(); };
}

Script ReadThenClose() {
    // Returning from the script closes the socket through the Connection destructor, right after
    // the request is read.
    return [](Connection& c) { c.ReadRequest(); };
}

Script HoldThenReply(std::string bytes) {
    return [bytes = std::move(bytes)](Connection& c) {
        c.ReadRequest();
        // The reply is sent only after Release. A stop ends the wait and nothing is sent.
        if (c.WaitForRelease()) c.Send(bytes);
    };
}

Script HoldThenClose() {
    return [](Connection& c) {
        c.ReadRequest();
        c.WaitForRelease();
    };
}

Script AcceptThenHold() {
    return [](Connection& c) {
        if (c.ReadRequest() && c.Send(OkResponse())) c.WaitForPeerClose(20s);
    };
}

Script SinkThenReply(std::string bytes) {
    return [bytes = std::move(bytes)](Connection& c) {
        // The body is counted but not kept, so a large upload does not fill memory.
        if (c.ReadRequest(nullptr, 600s, false)) c.Send(bytes);
    };
}

std::string OkResponse(std::string_view body) {
    // OkResponse("") gives "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n", and the body follows the
    // blank line.
    return "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:" + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// ---------------------------------------------------------------------------
// Unreachable and closed endpoints

UnreachableDevice::UnreachableDevice(const char* address) {
    // The listener gets a backlog of 0 and nothing ever accepts on it. Up to 8 non-blocking
    // connects are made, and each one that completes within 200 ms without error is kept open. The
    // first that does not is closed and ends the loop.
    listenFd_ = ListenOn(address, 0, &port_);
    sockaddr_in addr = LoopbackAddress(address, port_);
    // Fill the accept queue: connect until one attempt stays pending.
    for (int i = 0; i < 8; ++i) {
        SocketHandle fd = platform::OpenSocket(SOCK_STREAM);
        if (!IsSocket(fd)) break;
        if (!platform::SetBlocking(fd, false)) {
            platform::CloseSocketHandle(fd);
            break;
        }
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int ready = platform::WaitSocket(fd, platform::Readiness::kWrite, 200);
        // Reads the socket's pending error, giving -1 when the option cannot be read.
        int error = platform::IntOption(fd, SOL_SOCKET, SO_ERROR, -1);
        if (ready == 1 && error == 0) {
            fillers_.push_back(fd);
            continue;
        }
        platform::CloseSocketHandle(fd);
        break;
    }
}

UnreachableDevice::~UnreachableDevice() {
    for (SocketHandle fd : fillers_) platform::CloseSocketHandle(fd);
    if (IsSocket(listenFd_)) platform::CloseSocketHandle(listenFd_);
}

// Binds only to learn a port the system considers free, then closes it without ever listening, so
// nothing is listening on the returned port.
int ClosedPort(const char* address) {
    int port = 0;
    SocketHandle fd = platform::OpenSocket(SOCK_STREAM);
    if (!IsSocket(fd)) throw std::runtime_error("fake device: socket failed");
    sockaddr_in addr = LoopbackAddress(address, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        platform::CloseSocketHandle(fd);
        throw std::runtime_error("fake device: bind failed");
    }
    port = BoundPort(fd);
    platform::CloseSocketHandle(fd);
    return port;
}

// Shuts down both directions but leaves the handle open for its owner to close.
void ShutdownSocket(SocketHandle socket) {
#ifdef _WIN32
    shutdown(socket, SD_BOTH);
#else
    shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace zevrin::test
