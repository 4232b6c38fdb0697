/*
 * Sends one stream after PLAY. run() opens the UDP socket when needed, picks a live or file
 * source, waits briefly, then sends a description. After that it loops: check the settings
 * version, take the next frame, sleep until its due time on a steady clock, and send it. Over TCP
 * each frame is one packet; over UDP it is split into datagrams. shouldEnd() runs in every wait
 * slice and before each frame. The first reason to stop stays in endReason_, which failed sends
 * also set.
 */
#include "stream_sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "log.h"
#include "send_time_log.h"
#include "stream_packet.h"

namespace zevrin::device {
namespace {

int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the first stream bytes wait after the PLAY reply: the client reads
// the reply once and drops whatever else that read brings.
constexpr int64_t kFirstPacketDelayMicros = 150000;
// Longest sleep between checks of the stop conditions.
constexpr int64_t kWaitSliceMicros = 20000;

}  // namespace

// random_ drives only the UDP loss and garbage faults.
StreamSender::StreamSender(const DeviceOptions& options, SettingsStore& store, const std::atomic<bool>& stopping,
                           int tcpFd, bool udp, const sockaddr_in& udpTarget, std::string peer)
    : options_(options),
      store_(store),
      stopping_(stopping),
      tcpFd_(tcpFd),
      udp_(udp),
      udpTarget_(udpTarget),
      peer_(std::move(peer)),
      random_(std::random_device{}()) {}

// Only the UDP socket is closed here; tcpFd_ is left open.
StreamSender::~StreamSender() {
    if (udpFd_ >= 0) ::close(udpFd_);
}

// Counted from startSteadyMicros_, which run() moves to the time of the first packet.
int64_t StreamSender::elapsedMicros() const { return SteadyMicros() - startSteadyMicros_; }

// The zero timeout means this check never blocks.
bool StreamSender::peerGone() {
    pollfd p{tcpFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    if (p.revents & (POLLIN | POLLHUP)) {
        // The client sends nothing after PLAY; anything read is discarded,
        // and end of file means it has gone.
        char scratch[512];
        ssize_t n = ::recv(tcpFd_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0) return true;
        // EAGAIN, EWOULDBLOCK and EINTR mean nothing is readable now, not that the client has
        // left.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    }
    return false;
}

// The checks run in precedence order, with peerGone last because it reads from the socket. Once a
// reason is set, later calls return true at once.
bool StreamSender::shouldEnd() {
    if (!endReason_.empty()) return true;
    if (stopping_.load()) {
        endReason_ = "device stopping";
    } else if (store_.resetEpoch() != resetEpoch_) {
        endReason_ = "SYSTEM_RESET";
    } else if (options_.faults.closeAfterSeconds > 0 &&
               elapsedMicros() >= static_cast<int64_t>(options_.faults.closeAfterSeconds * 1e6)) {
        endReason_ = "--close-after";
    } else if (peerGone()) {
        endReason_ = "client closed the connection";
    }
    return !endReason_.empty();
}

// Sleeps at most 20 ms at a time, so a stop is noticed within one slice. Returns true once the due
// time is reached and false when the stream should end. A due time 100 ms ahead takes five slices.
bool StreamSender::waitUntil(int64_t dueMicros) {
    for (;;) {
        if (shouldEnd()) return false;
        const int64_t left = dueMicros - elapsedMicros();
        if (left <= 0) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(left, kWaitSliceMicros)));
    }
}

// Loops over partial sends. The 3 s SO_SNDTIMEO set in run() makes a stuck send fail with EAGAIN,
// which is reported as the client having stopped reading.
bool StreamSender::sendTcp(const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(tcpFd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            endReason_ = (errno == EAGAIN || errno == EWOULDBLOCK) ? "client stopped reading"
                                                                   : std::string("send failed: ") + strerror(errno);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        bytesSent_ += static_cast<uint64_t>(n);
    }
    return true;
}

// With udpLossPercent at 5, about one datagram in twenty is dropped.
void StreamSender::sendUdp(const std::vector<uint8_t>& datagram) {
    if (options_.faults.udpLossPercent > 0 &&
        std::uniform_real_distribution<double>(0, 100)(random_) < options_.faults.udpLossPercent) {
        ++packetsDropped_;
        return;
    }
    // A client whose port is closed answers with ICMP; the TCP connection,
    // not the datagrams, tells when it has gone.
    ssize_t n = ::send(udpFd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    if (n > 0) bytesSent_ += static_cast<uint64_t>(n);
}

void StreamSender::appendGarbage(std::vector<uint8_t>& out) {
    // Never the first byte of the magic, so noise cannot start a packet.
    const int count = std::uniform_int_distribution<int>(1, 32)(random_);
    for (int i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(random_());
        out.push_back(b == 0x20 ? 0x21 : b);
    }
}

bool StreamSender::sendFrame(int type, int64_t dueMicros, const std::vector<uint8_t>& data) {
    // The due time is added to the wall-clock base in the stream's unit. In ms mode, a due time of
    // 2,040,000 µs adds 2040.
    const uint64_t timestamp =
        timestampBase_ + static_cast<uint64_t>(options_.timestampMicroseconds ? dueMicros : dueMicros / 1000);
    ++framesSent_;
    if (!udp_) {
        std::vector<uint8_t> bytes;
        bytes.reserve(data.size() + stream_packet::kHeaderSize + 32);
        if (options_.faults.garbage) appendGarbage(bytes);
        // Each packet, over TCP or UDP, takes the next sequence number.
        stream_packet::AppendPacket(bytes, {.type = type, .sequence = ++sequence_, .timestamp = timestamp}, data);
        return sendTcp(bytes.data(), bytes.size());
    }
    size_t offset = 0;
    size_t packets = 0;
    std::vector<uint8_t> datagram;
    // do-while makes an empty payload still send one datagram flagged both START and END. 3000
    // bytes go out as 1400, 1400 and 200 bytes: START on the first, END on the last, and three
    // sequence numbers. After every 32 datagrams there is a 300 µs pause.
    do {
        const size_t chunk = std::min(kUdpPayloadMax, data.size() - offset);
        uint32_t flags = 0;
        if (offset == 0) flags |= PACKET_FLAG_START;
        if (offset + chunk == data.size()) flags |= PACKET_FLAG_END;
        datagram.clear();
        if (options_.faults.garbage) appendGarbage(datagram);
        const stream_packet::Header header{
            .type = type, .flags = flags, .sequence = ++sequence_, .timestamp = timestamp};
        stream_packet::AppendPacket(datagram, header, std::span(data).subspan(offset, chunk));
        sendUdp(datagram);
        offset += chunk;
        // A large key frame goes out in bursts, so a slow receiver's socket
        // buffer is not flooded at once.
        if (++packets % 32 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    } while (offset < data.size());
    // Over UDP, frames never fail, so losses do not end the stream.
    return true;
}

bool StreamSender::sendDescription() {
    const StreamDescription d = source_->description();
    Log("stream to %s: description %dx%d %s, audio %s %d Hz %s", peer_.c_str(), d.width, d.height,
        d.videoCodec == 1 ? "HEVC" : "H.264",
        d.sampleRate == 0 ? "off"
                          : (d.audioCodec == 2   ? "AAC"
                             : d.audioCodec == 1 ? "A-law"
                                                 : "mu-law"),
        d.sampleRate, d.channelMode ? "stereo" : "mono");
    // The description is due now, at the current stream time.
    return sendFrame(kTypeStreamInfo, elapsedMicros(), stream_packet::EncodeDescription(ToStreamInfo(d)));
}

void StreamSender::run() {
    // The base wall time is taken in the same unit the timestamps use.
    startSteadyMicros_ = SteadyMicros();
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    timestampBase_ = static_cast<uint64_t>(options_.timestampMicroseconds
                                               ? std::chrono::duration_cast<std::chrono::microseconds>(wall).count()
                                               : std::chrono::duration_cast<std::chrono::milliseconds>(wall).count());
    // Snapshots of the reset epoch and settings version, which shouldEnd and the loop compare
    // against.
    resetEpoch_ = store_.resetEpoch();
    settingsVersion_ = store_.version();

    // Makes a blocked TCP send give up after 3 seconds.
    timeval sendTimeout{3, 0};
    ::setsockopt(tcpFd_, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    if (udp_) {
        udpFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A connected UDP socket lets a plain send reach the client's port.
        if (udpFd_ < 0 || ::connect(udpFd_, reinterpret_cast<const sockaddr*>(&udpTarget_), sizeof udpTarget_) != 0) {
            Log("stream to %s: no UDP socket: %s", peer_.c_str(), strerror(errno));
            return;
        }
        // Asks for a 1 MiB send buffer for bursts of datagrams.
        int size = 1 << 20;
        ::setsockopt(udpFd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }

    if (options_.faults.silentAfterReply) {
        Log("stream to %s: staying silent (--silent-after-reply)", peer_.c_str());
        // The due time is never reached, so only shouldEnd ends this wait.
        while (waitUntil(INT64_MAX / 2)) {
        }
        Log("stream to %s ended: %s", peer_.c_str(), endReason_.c_str());
        return;
    }

    std::string error;
    // Picture numbers are stamped only when a clock file is set.
    source_ = options_.sourceFile.empty() ? CreateLiveSource(store_.get(), error, !options_.clockFile.empty())
                                          : CreateFileSource(options_.sourceFile, error);
    if (!source_) {
        Log("stream to %s: %s", peer_.c_str(), error.c_str());
        return;
    }
    // If the wait ends early, endReason_ is set and the frame loop below is skipped.
    if (waitUntil(kFirstPacketDelayMicros)) {
        // The stream's clock starts with its first packet.
        startSteadyMicros_ = SteadyMicros();
        // Moves the wall-clock base forward by the same 150 ms (150 in ms mode), so timestamps
        // still match the wall clock.
        timestampBase_ += static_cast<uint64_t>(options_.timestampMicroseconds ? kFirstPacketDelayMicros
                                                                               : kFirstPacketDelayMicros / 1000);
    }
    // Send times are logged only for the live source, whose frames carry picture numbers.
    SendTimeLog sendTimes(options_.sourceFile.empty() ? options_.clockFile : std::string());
    if (endReason_.empty() && sendDescription()) {
        MediaFrame frame;
        while (!shouldEnd()) {
            const uint64_t version = store_.version();
            if (version != settingsVersion_) {
                settingsVersion_ = version;
                // applySettings returns false both for no change and for failure; a non-empty
                // error tells the two apart.
                if (source_->applySettings(store_.get(), elapsedMicros(), error)) {
                    if (!sendDescription()) break;
                } else if (!error.empty()) {
                    break;
                }
            }
            // The source gets the current stream time, so a live source that has fallen behind can
            // skip pictures.
            if (!source_->next(frame, elapsedMicros(), error)) break;
            if (!waitUntil(frame.dueMicros)) break;
            if (!sendFrame(frame.type, frame.dueMicros, frame.data)) break;
            sendTimes.sent(frame.picture);
        }
    }
    // A source or settings error becomes the reason only if nothing else ended the stream first.
    if (!error.empty() && endReason_.empty()) endReason_ = error;
    if (endReason_.empty()) endReason_ = "stream ended";
    Log("stream to %s ended: %s (%llu frames, %llu bytes sent, %lld late pictures skipped, %llu UDP packets "
        "dropped on purpose)",
        peer_.c_str(), endReason_.c_str(), static_cast<unsigned long long>(framesSent_),
        static_cast<unsigned long long>(bytesSent_), static_cast<long long>(source_ ? source_->picturesSkipped() : 0),
        static_cast<unsigned long long>(packetsDropped_));
}

}  // namespace zevrin::device
