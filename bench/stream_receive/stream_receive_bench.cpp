// How fast a stream session takes a 1080p stream off a loopback TCP
// connection and hands its frames to onFrame, beside a plain recv loop that
// reads the same bytes from the same kind of sender in the same run.
//
// Each iteration streams the same bytes twice, once into a plain read loop
// and once into a stream session (public API), and reports both rates and
// their ratio. The iteration's time is the session's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "stream/packet_header.h"  // the wire format
#include "zevrin/netsdk.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kStreamBytes = 128u << 20;  // per pass
constexpr int kGopLength = 30;               // 1080p30: one key frame a second
constexpr size_t kKeyFrameBytes = 180'000;
constexpr size_t kInterFrameBytes = 28'000;  // about 8 Mbit/s with the key frame
constexpr size_t kAudioFrameBytes = 372;     // AAC at 128 kbit/s

void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string Packet(int type, uint64_t timestamp, size_t length, char fill) {
    std::string out;
    PutLe(out, PACKET_MAGIC, 4);
    out.push_back(static_cast<char>((type << 4) | PACKET_FLAG_START | PACKET_FLAG_END));
    out.append(3, '\0');
    PutLe(out, length, 4);
    PutLe(out, 0, 4);
    PutLe(out, timestamp, 8);
    out.append(length, fill);
    return out;
}

// The bytes a device sends: a 1080p H.264 description and one frame inside
// the start window, then GOPs (a video and an audio frame per 33 ms) past it.
struct StreamImage {
    std::string prefix;
    std::string gop;
    int framesPerGop = 0;
    size_t payloadPerGop = 0;

    StreamImage() {
        std::string info;
        PutLe(info, 1, 4);
        PutLe(info, 1920, 2);
        PutLe(info, 1080, 2);
        PutLe(info, 0, 4);
        PutLe(info, 48000, 2);
        PutLe(info, 0, 2);
        PutLe(info, 2 | (16 << 4) | (1 << 10), 4);
        prefix = Packet(PACKET_TYPE_INFO, 0, 0, 0);
        prefix.replace(8, 4, std::string("\x14\0\0\0", 4));
        prefix += info;
        prefix += Packet(2, 1000, 1000, 'w');
        for (int i = 0; i < kGopLength; ++i) {
            const uint64_t ts = 10'000 + 33u * static_cast<uint64_t>(i);
            const size_t video = i == 0 ? kKeyFrameBytes : kInterFrameBytes + 97u * static_cast<size_t>(i);
            gop += Packet(i == 0 ? FRAME_TYPE_KEY : 2, ts, video, 'v');
            gop += Packet(FRAME_TYPE_AUDIO, ts, kAudioFrameBytes, 'a');
            framesPerGop += 2;
            payloadPerGop += video + kAudioFrameBytes;
        }
    }
    size_t Gops() const { return kStreamBytes / gop.size(); }
    size_t WireBytes() const { return prefix.size() + Gops() * gop.size(); }
};

const StreamImage& Image() {
    static const StreamImage image;
    return image;
}

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A loopback sender. The first connection gets the whole stream as fast as
// the socket takes it, then a close; with `answerPlay` it first reads a
// request and accepts it. Later connections are accepted and closed at once
// so that a stream session's reconnection ends quickly.
class Sender {
public:
    explicit Sender(bool answerPlay) : answerPlay_(answerPlay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            throw std::runtime_error("sender: cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Sender() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }

private:
    void Serve() {
        bool first = true;
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            if (answerPlay_) {
                std::string request;
                char chunk[512];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    request.append(chunk, static_cast<size_t>(n));
                }
                const char reply[] = "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n";
                SendAll(fd, reply, sizeof reply - 1);
                // The reply is read on its own; stream bytes in the same
                // read would be dropped.
                if (first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (first) {
                const auto& image = Image();
                bool ok = SendAll(fd, image.prefix.data(), image.prefix.size());
                for (size_t i = 0; ok && i < image.Gops(); ++i) ok = SendAll(fd, image.gop.data(), image.gop.size());
                first = false;
            }
            ::close(fd);
        }
    }

    bool answerPlay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct PlainResult {
    size_t bytes = 0;
    double seconds = 0;
};

// Reads the stream with recv into a 2 MiB buffer until the sender closes.
PlainResult PlainRead() {
    Sender sender(false);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(sender.Port()));
    const int receiveBuffer = 131072;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    std::vector<char> buffer(2u << 20);
    PlainResult result;
    Clock::time_point first{};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (result.bytes == 0) first = Clock::now();
        result.bytes += static_cast<size_t>(n);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - first).count();
    ::close(fd);
    return result;
}

// What the stream session delivers, counted on its worker.
struct SessionCounts {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> payload{0};
    Clock::time_point first{};
    Clock::time_point last{};
    std::mutex mutex;
    std::condition_variable ended;
    bool stopped = false;

    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user) {
        auto* self = static_cast<SessionCounts*>(user);
        const auto now = Clock::now();
        // The first delivery is the start picture for the frame inside the
        // window: the clock starts there, the counts after it.
        if (self->frames.fetch_add(1, std::memory_order_relaxed) == 0) {
            self->first = now;
            return 0;
        }
        self->last = now;
        self->payload.fetch_add(frame->length, std::memory_order_relaxed);
        return 0;
    }
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo*, void*) { return 0; }
    static void OnEvent(NetSession*, int32_t event, void*, void* user) {
        if (event != NETSDK_EVENT_STREAM_STOPPED) return;
        auto* self = static_cast<SessionCounts*>(user);
        std::lock_guard lock(self->mutex);
        self->stopped = true;
        self->ended.notify_all();
    }
};

struct SessionResult {
    int64_t frames = 0;
    int64_t payload = 0;
    double seconds = 0;
};

SessionResult SessionRead() {
    Sender sender(true);
    SessionCounts counts;
    NetLoginInfo login{};
    std::strcpy(login.address, "127.0.0.1");
    login.port = sender.Port();
    NetSession* session = HDMI_NETSDK_Login(&login, &SessionCounts::OnEvent, &counts);
    PlayRequest request{};
    request.transport = STREAM_TRANSPORT_TCP;
    request.onStreamInfo = &SessionCounts::OnInfo;
    request.onFrame = &SessionCounts::OnFrame;
    request.userData = &counts;
    StreamSession* stream = HDMI_NETSDK_StartPlay(session, &request);
    {
        std::unique_lock lock(counts.mutex);
        counts.ended.wait_for(lock, std::chrono::seconds(60), [&] { return counts.stopped; });
    }
    HDMI_NETSDK_StopPlay(session, stream);
    HDMI_NETSDK_Logout(session);
    return {counts.frames.load() - 1, counts.payload.load(),
            std::chrono::duration<double>(counts.last - counts.first).count()};
}

void BM_ReceiveLoopbackTcp1080p(benchmark::State& state) {
    HDMI_NETSDK_Init();
    const auto& image = Image();
    const int64_t expectedFrames = static_cast<int64_t>(image.Gops()) * image.framesPerGop;
    double plainBytes = 0, plainSeconds = 0, sessionSeconds = 0;
    double frames = 0, payload = 0;
    for (auto _ : state) {
        const PlainResult plain = PlainRead();
        const SessionResult session = SessionRead();
        if (plain.bytes != image.WireBytes() || session.frames != expectedFrames) {
            state.SkipWithError("not every byte or frame arrived");
            break;
        }
        state.SetIterationTime(session.seconds);
        plainBytes += static_cast<double>(plain.bytes);
        plainSeconds += plain.seconds;
        sessionSeconds += session.seconds;
        frames += static_cast<double>(session.frames);
        payload += static_cast<double>(session.payload);
    }
    HDMI_NETSDK_Exit();
    if (sessionSeconds <= 0 || plainSeconds <= 0) return;
    const double wire = static_cast<double>(image.WireBytes()) * static_cast<double>(state.iterations());
    state.counters["session_frames_per_s"] = frames / sessionSeconds;
    state.counters["session_payload_MBps"] = payload / sessionSeconds / 1e6;
    state.counters["session_wire_MBps"] = wire / sessionSeconds / 1e6;
    state.counters["plain_wire_MBps"] = plainBytes / plainSeconds / 1e6;
    state.counters["session_to_plain"] = (wire / sessionSeconds) / (plainBytes / plainSeconds);
}
BENCHMARK(BM_ReceiveLoopbackTcp1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
