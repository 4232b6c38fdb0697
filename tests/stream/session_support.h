// Helpers for the stream session tests: stream packets as a device sends
// them, a UDP sender bound to a chosen loopback address, and a recorder for
// everything the stream reports through its callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "common/stream_packet.h"
#include "device_client/net_session.h"
#include "stream/packet_header.h"  // PACKET_MAGIC, PACKET_FLAG_*, PACKET_TYPE_INFO
#include "stream/stream_session.h"
#include "zevrin/netsdk.h"

namespace zevrin::test {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Packets

// One packet: 24-byte header and payload.
inline std::string Packet(int type, uint64_t timestamp, const std::string& payload, uint32_t sequence = 0,
                          uint32_t flags = stream_packet::kWholeFrame) {
    return stream_packet::Packet({.type = type, .flags = flags, .sequence = sequence, .timestamp = timestamp}, payload);
}

// A stream description of a video stream of the given size (H.264 unless
// codec 1), AAC stereo at 48 kHz.
inline std::string InfoPacket(int width, int height, int codec = 0, uint32_t sequence = 0) {
    const StreamInfo description = stream_packet::VideoWithAac(width, height, codec);
    return Packet(PACKET_TYPE_INFO, 0, stream_packet::DescriptionString(description), sequence);
}

// A recognisable payload for frame number n.
inline std::string FramePayload(int n, size_t size = 100) {
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>((n * 31 + static_cast<int>(i)) & 0xff);
    return payload;
}

// ---------------------------------------------------------------------------
// UDP

// A UDP socket bound to a loopback address, sending to 127.0.0.1.
class UdpSender {
public:
    explicit UdpSender(const char* address = "127.0.0.1") {
        fd_ = platform::OpenSocket(SOCK_DGRAM);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        if (!platform::IsSocket(fd_) || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            if (platform::IsSocket(fd_)) platform::CloseSocketHandle(fd_);
            throw std::runtime_error(std::string("udp sender: cannot bind ") + address);
        }
    }
    ~UdpSender() { platform::CloseSocketHandle(fd_); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool SendTo(int port, const std::string& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(fd_, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<int>(bytes.size());
    }

private:
    platform::SocketHandle fd_ = platform::kInvalidSocket;
};

#ifdef _WIN32
// Whether a datagram from a socket bound to 127.0.0.2 arrives from that
// address. Wine binds such a UDP socket to the whole interface (as Windows
// lets it receive broadcasts), and its datagrams then leave from 127.0.0.1.
inline bool SecondLoopbackAddressIsKept() {
    const platform::SocketHandle receiver = platform::OpenSocket(SOCK_DGRAM);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    platform::AddressLength length = sizeof local;
    bool kept = false;
    if (::bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(receiver, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        UdpSender("127.0.0.2").SendTo(ntohs(local.sin_port), "?") &&
        platform::WaitSocket(receiver, platform::Readiness::kRead, 2000) == 1) {
        char byte;
        sockaddr_in sender{};
        kept = platform::ReceiveDatagram(receiver, &byte, 1, &sender) == 1 &&
               sender.sin_addr.s_addr == htonl(INADDR_LOOPBACK + 1);
    }
    platform::CloseSocketHandle(receiver);
    return kept;
}
#endif

// The port announced on the RPORT line of a PLAY request, or -1.
inline int AnnouncedPort(const std::string& request) {
    const auto at = request.find("RPORT:");
    return at == std::string::npos ? -1 : std::atoi(request.c_str() + at + 6);
}

// True when the peer of a connected TCP socket has closed its side.
inline bool PeerClosed(platform::SocketHandle fd) {
#ifdef _WIN32
    // No MSG_DONTWAIT: nothing to read yet means open.
    if (platform::WaitSocket(fd, platform::Readiness::kRead, 0) == 0) return false;
    char byte;
    const int n = ::recv(fd, &byte, 1, MSG_PEEK);
#else
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
#endif
    return n == 0 || (n < 0 && !platform::IsWouldBlock(platform::LastSocketError()));
}

// ---------------------------------------------------------------------------
// What a stream reports

inline constexpr int kClosed = 100;  // onClosed, recorded among the events

struct Happening {
    int code;  // an event code, or kClosed
    Clock::time_point at;
};

struct ReceivedFrame {
    int type;
    uint64_t timestamp;
    std::string bytes;
    bool inSessionBuffer;  // data pointed into the stream's own buffer
};

class StreamRecorder {
public:
    // Events and onClosed, in order.
    std::vector<Happening> Happenings() const {
        std::lock_guard lock(mutex_);
        return happenings_;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& h : Happenings()) codes.push_back(h.code);
        return codes;
    }
    std::vector<ReceivedFrame> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<StreamInfo> Infos() const {
        std::lock_guard lock(mutex_);
        return infos_;
    }
    int Count(int code) const {
        int n = 0;
        for (const auto& h : Happenings()) n += h.code == code;
        return n;
    }
    bool CallbackOnCallerThread() const { return onCallerThread_.load(); }

    // Waits until the predicate over the recorder holds.
    bool WaitUntil(const std::function<bool(const StreamRecorder&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        // The predicate takes the lock itself, so it runs unlocked; a change
        // between a check and the wait is then seen at the next short wait.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (done(*this)) return true;
            std::unique_lock lock(mutex_);
            if (Clock::now() >= deadline) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    bool WaitForCount(int code, int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return WaitUntil([&](const StreamRecorder& r) { return r.Count(code) >= count; }, timeout);
    }
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return WaitUntil([&](const StreamRecorder& r) { return r.Frames().size() >= count; }, timeout);
    }

    // The request the stream is started with: every callback set.
    PlayRequest Request(int32_t transport) {
        PlayRequest request{};
        request.transport = transport;
        request.onStreamInfo = &OnInfo;
        request.onFrame = &OnFrame;
        request.onClosed = &OnClosed;
        request.userData = this;
        return request;
    }

    // A session whose events come here.
    std::unique_ptr<NetSession> Session(int port, const char* address = "127.0.0.1") {
        auto session = std::make_unique<NetSession>();
        std::snprintf(session->login.address, sizeof session->login.address, "%s", address);
        session->login.port = port;
        session->callback = &OnEvent;
        session->userData = this;
        return session;
    }

    // Notifies under the lock: a waiter may destroy the recorder as soon as
    // it sees the change.
    void Add(int code) {
        Note();
        std::lock_guard lock(mutex_);
        happenings_.push_back({code, Clock::now()});
        changed_.notify_all();
    }

    // Optional hook run on the worker for every happening, before it is
    // recorded (so that a waiter sees the hook's effects).
    std::function<void(int code)> onHappening;

private:
    void Note() {
        if (std::this_thread::get_id() == callerThread_) onCallerThread_ = true;
    }
    static void OnEvent(NetSession*, int32_t event, void*, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        if (self->onHappening) self->onHappening(event);
        self->Add(event);
    }
    static void OnClosed(NetSession*, StreamSession*, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        if (self->onHappening) self->onHappening(kClosed);
        self->Add(kClosed);
    }
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        self->Note();
        std::lock_guard lock(self->mutex_);
        self->infos_.push_back(*info);
        self->changed_.notify_all();
        return 0;
    }
    static int OnFrame(NetSession*, StreamSession* stream, const FrameInfo* frame, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        self->Note();
        const uint8_t* begin = stream->buffer.get();
        const bool inBuffer = frame->data >= begin && frame->data + frame->length <= begin + stream->capacity;
        std::lock_guard lock(self->mutex_);
        self->frames_.push_back(
            {frame->type, (uint64_t{frame->timestampHigh} << 32) | frame->timestampLow,
             std::string(reinterpret_cast<const char*>(frame->data), static_cast<size_t>(frame->length)), inBuffer});
        self->changed_.notify_all();
        return 0;
    }

    std::thread::id callerThread_ = std::this_thread::get_id();
    std::atomic<bool> onCallerThread_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Happening> happenings_;
    std::vector<ReceivedFrame> frames_;
    std::vector<StreamInfo> infos_;
};

// Owns a started stream; stops it when it goes out of scope.
class RunningStream {
public:
    RunningStream(NetSession* session, const PlayRequest& request)
        : session_(session), stream_(HDMI_NETSDK_StartPlay(session, &request)) {}
    ~RunningStream() { Stop(); }
    RunningStream(const RunningStream&) = delete;
    RunningStream& operator=(const RunningStream&) = delete;

    StreamSession* get() const { return stream_; }
    // Stops the stream; returns how long StopPlay took.
    std::chrono::milliseconds Stop() {
        const auto begun = Clock::now();
        if (stream_ != nullptr) HDMI_NETSDK_StopPlay(session_, stream_);
        stream_ = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    }

private:
    NetSession* session_;
    StreamSession* stream_;
};

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace zevrin::test
