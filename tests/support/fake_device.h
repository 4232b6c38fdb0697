// A small scriptable fake device for tests: a real TCP listener on 127.0.0.1
// that runs a script for every connection it accepts and records every
// request it reads, byte for byte.
//
// Typical use:
//
//   zevrin::test::FakeDevice device;                 // listens on 127.0.0.1:<ephemeral>
//   device.SetScript(zevrin::test::Reply("HDMI/1.0 200 OK\r\n\r\n"));
//   ... point the client at device.Port() ...
//   EXPECT_EQ(device.Requests().at(0), "GET_SYSINFO HDMI/1.0\r\n...");
//
// Scripts run on a thread of their own per connection, so several
// connections may be served at once. A script gets a Connection with which it
// reads requests, sends bytes (whole, in chunks, with pauses), waits for the
// test to release it, keeps the connection open to stream, or closes early.
// Everything a script waits for ends when the device is destroyed, so a test
// never hangs in the destructor: the destructor stops the listener, wakes
// every held script, shuts every open connection down and joins the threads.
//
// Other endpoints:
//   UnreachableDevice  a listener whose accept queue is full: connects to it
//                      time out (no SYN is answered).
//   ClosedPort()       a loopback port on which nothing listens: connects
//                      are refused at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace zevrin::test {

using namespace std::chrono_literals;

class FakeDevice;

// One request as the device read it.
struct Request {
    std::string bytes;          // exactly what arrived: header, CR LF CR LF, body
    std::string header;         // up to and including CR LF CR LF
    std::string body;           // CONTENT-LENGTH bytes (empty when not kept)
    int64_t contentLength = 0;  // as the header gave it (0 when absent)
    bool complete = false;      // header and the whole body arrived

    // The first line without CR LF, e.g. "GET_SYSINFO HDMI/1.0".
    std::string RequestLine() const;
    // The first word, e.g. "GET_SYSINFO".
    std::string Command() const;
};

// One accepted connection, handed to a script. Every wait is bounded by the
// given time-out and ends early when the device stops.
class Connection {
public:
    Connection(FakeDevice& device, platform::SocketHandle socket, int index);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The socket, for scripts that need to do something unusual with it.
    platform::SocketHandle Fd() const { return fd_; }
    // 0 for the first connection the device accepted, 1 for the next ...
    int Index() const { return index_; }

    // Reads one request: the header up to CR LF CR LF, then as many body
    // bytes as its CONTENT-LENGTH says. The bytes are recorded with the
    // device (also an incomplete request, when the peer closed or the time-out
    // passed). With keepBody false the body is counted and dropped (for large
    // uploads); Request::bytes then holds the header only.
    // Returns true when a complete request was read.
    bool ReadRequest(Request* out = nullptr, std::chrono::milliseconds timeout = 10s, bool keepBody = true);

    // Sends all bytes (blocking until taken, the peer closed or the device
    // stopped). Returns true when every byte went out.
    bool Send(std::string_view bytes);
    // Sends the pieces one after the other with a pause before each piece but
    // the first.
    bool SendChunks(const std::vector<std::string>& pieces, std::chrono::milliseconds pause);

    // Reads whatever arrives until the peer closes, the time-out or the
    // device stops. Returns the bytes.
    std::string ReadUntilClosed(std::chrono::milliseconds timeout = 10s);
    // Waits until the peer has closed its side (or time-out / stop), dropping
    // anything it sends. True when the peer closed.
    bool WaitForPeerClose(std::chrono::milliseconds timeout = 10s);

    // Sleeps, but returns early (false) when the device stops.
    bool Pause(std::chrono::milliseconds duration);
    // Blocks until the test calls FakeDevice::Release() (true) or the device
    // stops (false).
    bool WaitForRelease();

    // Closes the connection now. Scripts that return without closing get
    // their connection closed for them.
    void Close();
    // Closes with a reset (RST) in place of an orderly close.
    void Reset();

    bool Stopping() const;

private:
    FakeDevice& device_;
    platform::SocketHandle fd_;
    int index_;
};

using Script = std::function<void(Connection&)>;

class FakeDevice {
public:
    // Listens on address:0 (an ephemeral port). Default script: Silent().
    explicit FakeDevice(const char* address = "127.0.0.1");
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    int Port() const { return port_; }
    const std::string& Address() const { return address_; }

    // The script for every connection that has no queued script.
    void SetScript(Script script);
    // Queues a script for the next connection that is accepted; queued
    // scripts are used in order, then the default one.
    void PushScript(Script script);

    // Wakes every script blocked in WaitForRelease (now and later).
    void Release();

    // Raw bytes of every request read so far, in the order they were read.
    std::vector<std::string> Requests() const;
    std::vector<Request> ParsedRequests() const;
    int ConnectionCount() const;
    // Number of connections whose script has returned and whose socket is closed.
    int FinishedCount() const;

    bool WaitForConnections(int count, std::chrono::milliseconds timeout = 10s) const;
    bool WaitForRequests(int count, std::chrono::milliseconds timeout = 10s) const;
    // Waits for count complete requests of this command.
    bool WaitForCommand(std::string_view command, int count, std::chrono::milliseconds timeout = 10s) const;
    bool WaitForFinished(int count, std::chrono::milliseconds timeout = 10s) const;

    // Stops accepting, wakes and ends every script, joins every thread.
    // Called by the destructor; safe to call more than once.
    void Stop();

private:
    friend class Connection;
    void AcceptLoop();
    void Record(const Request& request);
    void JoinFinishedWorkers();  // with mutex_ held
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

    std::string address_;
    platform::SocketHandle listenFd_ = platform::kInvalidSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    bool released_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script defaultScript_;
    std::deque<Script> queued_;
    std::vector<Request> requests_;
    std::vector<platform::SocketHandle> openFds_;
    int connections_ = 0;
    int finished_ = 0;
    struct Worker {
        std::thread thread;
        bool done = false;  // the script returned; the thread can be joined
    };
    std::vector<std::unique_ptr<Worker>> workers_;
    std::thread acceptor_;
};

// Ready-made scripts.

// Reads one request and answers with exactly these bytes, then closes.
Script Reply(std::string bytes);
// Reads one request and sends the pieces with a pause before each but the
// first, then closes.
Script ReplyChunks(std::vector<std::string> pieces, std::chrono::milliseconds pause);
// Reads one request and says nothing until the peer closes (or the device stops).
Script Silent();
// Closes at once without reading anything.
Script CloseAtOnce();
// Reads one request, then closes without answering.
Script ReadThenClose();
// Reads one request, waits for FakeDevice::Release(), then answers with the bytes.
Script HoldThenReply(std::string bytes);
// Reads one request, waits for FakeDevice::Release(), then closes.
Script HoldThenClose();
// Reads one request, dropping its body, and answers with the bytes (large uploads).
Script SinkThenReply(std::string bytes);
// Reads one request, accepts it ("200 OK") and then sends nothing until the
// peer closes (a stream that falls silent after PLAY).
Script AcceptThenHold();

// "HDMI/1.0 200 OK" with a CONTENT-LENGTH header for the body.
std::string OkResponse(std::string_view body = {});

// A loopback listener with backlog 0 whose accept queue is already full, so
// that the kernel drops further connection attempts: a connect to Port()
// stays pending until the client's time-out.
class UnreachableDevice {
public:
    explicit UnreachableDevice(const char* address = "127.0.0.1");
    ~UnreachableDevice();
    UnreachableDevice(const UnreachableDevice&) = delete;
    UnreachableDevice& operator=(const UnreachableDevice&) = delete;
    int Port() const { return port_; }

private:
    platform::SocketHandle listenFd_ = platform::kInvalidSocket;
    int port_ = 0;
    std::vector<platform::SocketHandle> fillers_;
};

// A loopback port on which nothing listens (bound once, then released):
// connects to it are refused at once.
int ClosedPort(const char* address = "127.0.0.1");

// Shuts both directions of a socket down: wakes a thread that waits on it.
void ShutdownSocket(platform::SocketHandle socket);

}  // namespace zevrin::test
