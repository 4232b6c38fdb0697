/*
 * Receives the device's live stream through the library's C callbacks, counts what arrives per
 * second and over the run, and either writes the video frames raw to a file or hands every
 * callback to a StreamConsumer (relay or muxer). RunStream builds one StreamMonitor, opens the
 * device session with its event callback and starts play with its info, frame and closed
 * callbacks. It then polls every 20 ms and takes the second's counts on each whole second, until
 * Ctrl-C, --seconds or a done hook ends the run. The callbacks and the polling loop share the
 * counters under one mutex, and Print keeps their lines whole. ParseStreamOptions runs first, and
 * it returns -1 when the command should go on.
 */
#include "stream_monitor.h"

#include "tools/common/device_reachability.h"
#include "tools/common/tcp_picture_size.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mux/stream_consumer.h"

namespace zevrin::cli {

// One mutex for the whole process around the write and the flush: lines from the callbacks and
// from the main loop never interleave, and each line appears at once even when stdout is a pipe.
void Print(const char* format, ...) {
    static std::mutex printMutex;
    std::lock_guard lock(printMutex);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void PrintLine(const std::string& text) { Print("%s\n", text.c_str()); }

namespace {

// Limits the extra connection try that event() makes inside the event callback on the first
// failure, so that callback waits at most this long.
constexpr int kReachabilityTimeoutMs = 1000;

// One set of counts. The monitor keeps one for the current second, which takeSecond resets, and
// one for the whole run. Start pictures are counted here only, never as video frames.
struct Counters {
    uint64_t videoFrames = 0;
    uint64_t keyFrames = 0;
    uint64_t videoBytes = 0;
    uint64_t audioFrames = 0;
    uint64_t losses = 0;
    uint64_t startPictures = 0;
};

class StreamMonitor {
public:
    StreamMonitor(FILE* record, zevrin::StreamConsumer* consumer, GlobalOptions device, bool udp)
        : record_(record), consumer_(consumer), device_(std::move(device)), udp_(udp) {}

    // Static trampolines for the C API: user is the StreamMonitor given as session user data and
    // as userData. Each one updates the monitor first and then forwards to the consumer, so a
    // consumer sees every event and frame, including the start pictures that the monitor counts
    // apart.
    static void OnEvent(NetSession* session, int32_t event, void*, void* user) {
        auto* m = static_cast<StreamMonitor*>(user);
        m->event(session, event);
        if (m->consumer_ != nullptr) m->consumer_->onEvent(event);
    }
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
        auto* m = static_cast<StreamMonitor*>(user);
        m->info(*info);
        if (m->consumer_ != nullptr) m->consumer_->onStreamInfo(*info);
        return 0;
    }
    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user) {
        auto* m = static_cast<StreamMonitor*>(user);
        m->frame(*frame);
        if (m->consumer_ != nullptr) m->consumer_->onFrame(*frame);
        return 0;
    }
    // Only forwarded: the monitor itself keeps no state about closing.
    static void OnClosed(NetSession*, StreamSession*, void* user) {
        auto* m = static_cast<StreamMonitor*>(user);
        if (m->consumer_ != nullptr) m->consumer_->onClosed();
    }

    // The counts of the second that just ended.
    Counters takeSecond() {
        // The copy and the reset happen under one lock, so a frame that arrives meanwhile counts
        // in exactly one second.
        std::lock_guard lock(mutex_);
        Counters c = second_;
        second_ = Counters{};
        return c;
    }
    // Returns a copy taken under the lock, safe to read while frames keep arriving.
    Counters totals() {
        std::lock_guard lock(mutex_);
        return total_;
    }
    uint64_t descriptions() {
        std::lock_guard lock(mutex_);
        return descriptions_;
    }
    uint64_t connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    uint64_t framesWritten() {
        std::lock_guard lock(mutex_);
        return framesWritten_;
    }
    uint64_t framesSkipped() {
        std::lock_guard lock(mutex_);
        return framesSkipped_;
    }
    bool writeFailed() {
        std::lock_guard lock(mutex_);
        return writeFailed_;
    }

private:
    void event(NetSession* session, int32_t e) {
        // The first failure of a run says why, from a try of its own (outside
        // the lock: it may wait up to a second).
        std::string reason;
        // exchange(true) returns the previous value, so only the first failure since the last
        // start runs the probe. Later failures print "connection failed" without a reason until
        // STREAM_STARTED clears failing_.
        if (e == NETSDK_EVENT_STREAM_CONNECT_FAILED && !failing_.exchange(true)) {
            reason = DeviceUnreachableReason(device_.host, device_.port, kReachabilityTimeoutMs);
            // An empty reason means the control port accepted, so the failure lies in the stream
            // itself.
            if (reason.empty()) reason = "the device answers on its control port but refused or dropped the stream";
        } else if (e == NETSDK_EVENT_STREAM_STARTED) {
            failing_ = false;
            // A size the TCP receiver drops would be a silent stream.
            const std::string problem = udp_ ? std::string() : TcpPictureSizeProblem(session, "add --udp");
            if (!problem.empty() && !sizeProblemSaid_.exchange(true)) {
                std::fprintf(stderr, "zevrin-cli: %s\n", problem.c_str());
            }
        }
        // The lock is taken only after the probe and the size check, so neither holds up the frame
        // callback for their duration.
        std::lock_guard lock(mutex_);
        switch (e) {
            case NETSDK_EVENT_STREAM_CONNECTING:
                Print("event 0: connecting\n");
                break;
            case NETSDK_EVENT_STREAM_CONNECT_FAILED:
                // The reason appears in parentheses only on the probed failure, e.g. "event 1:
                // connection failed (host unknown)".
                Print("event 1: connection failed%s\n", reason.empty() ? "" : (" (" + reason + ")").c_str());
                break;
            case NETSDK_EVENT_STREAM_STARTED:
                ++connections_;
                Print("event 2: stream started\n");
                break;
            case NETSDK_EVENT_STREAM_STOPPED:
                // A new connection starts with a new encoder: resume writing
                // at its first key frame.
                needKeyFrame_ = true;
                Print("event 3: stream stopped\n");
                break;
            case NETSDK_EVENT_STREAM_PACKET_LOSS:
                // Losses print no event line; they count per second and in total, and they mark
                // the next frame of either kind as damaged.
                ++second_.losses;
                ++total_.losses;
                lossSinceFrame_ = true;
                break;
            default:
                // Any other event code is printed by its number alone.
                Print("event %d\n", e);
                break;
        }
    }

    void info(const StreamInfo& i) {
        std::lock_guard lock(mutex_);
        ++descriptions_;
        // Indexed by audioCodec 0 to 2; any other value prints "unknown".
        static const char* kAudio[] = {"G.711 mu-law", "G.711 A-law", "AAC"};
        // AAC at 48000 Hz in stereo prints "audio AAC 48000 Hz stereo"; a sample rate of 0 prints
        // "audio off (0 Hz )".
        Print("stream: %dx%d %s, audio %s%s%d Hz %s\n", i.width, i.height, i.videoCodec == 1 ? "HEVC" : "H.264",
              i.sampleRate == 0 ? "off" : (i.audioCodec >= 0 && i.audioCodec <= 2 ? kAudio[i.audioCodec] : "unknown"),
              i.sampleRate == 0 ? " (" : " ", i.sampleRate,
              i.sampleRate == 0 ? ")" : (i.channelMode ? "stereo" : "mono"));
    }

    void frame(const FrameInfo& f) {
        std::lock_guard lock(mutex_);
        // The loss mark is taken and cleared on every frame, audio and repeated key frames
        // included, so it reaches only the first frame after the loss.
        const bool damaged = lossSinceFrame_;
        lossSinceFrame_ = false;
        // Over TCP the receiver replaces every frame of its first seconds
        // with one still start picture: back-to-back copies of one key frame
        // are counted apart and recorded once.
        const bool repeat = f.type == FRAME_TYPE_KEY && f.length > 0 && f.data != nullptr &&
                            lastKey_.size() == static_cast<size_t>(f.length) &&
                            std::memcmp(lastKey_.data(), f.data, lastKey_.size()) == 0;
        if (!repeat) {
            if (f.type == FRAME_TYPE_KEY && f.data != nullptr && f.length > 0) {
                lastKey_.assign(f.data, f.data + f.length);
            } else {
                lastKey_.clear();
            }
        }
        // Repeats are neither counted as video nor written to the raw file, but OnFrame still
        // passes them on to the consumer.
        if (repeat) {
            ++second_.startPictures;
            ++total_.startPictures;
            return;
        }
        // Audio is only counted and never goes into the raw file, which holds video alone.
        if (f.type == FRAME_TYPE_AUDIO) {
            ++second_.audioFrames;
            ++total_.audioFrames;
            return;
        }
        ++second_.videoFrames;
        ++total_.videoFrames;
        // videoBytes feeds the per-second rate: 250000 bytes in one second print as
        // video_kbps=2000 (250000 * 8 / 1000).
        second_.videoBytes += static_cast<uint64_t>(f.length);
        total_.videoBytes += static_cast<uint64_t>(f.length);
        if (f.type == FRAME_TYPE_KEY) {
            ++second_.keyFrames;
            ++total_.keyFrames;
        }
        // Without a raw file, counting is all a frame does here.
        if (record_ == nullptr) return;
        // A frame after a loss may be cut short, and frames after it refer to
        // what was lost: leave them out until an intact key frame.
        if (damaged) {
            needKeyFrame_ = true;
        } else if (f.type == FRAME_TYPE_KEY) {
            needKeyFrame_ = false;
        }
        if (needKeyFrame_ || f.length <= 0 || f.data == nullptr) {
            ++framesSkipped_;
            return;
        }
        // A short write sets writeFailed_ without counting the frame; later frames are still
        // tried, and RunStream turns the flag into an error at the end.
        if (std::fwrite(f.data, 1, static_cast<size_t>(f.length), record_) != static_cast<size_t>(f.length)) {
            writeFailed_ = true;
            return;
        }
        ++framesWritten_;
    }

    std::mutex mutex_;
    FILE* record_;
    zevrin::StreamConsumer* consumer_;
    const GlobalOptions device_;
    const bool udp_;
    // Atomic, because event() reads and sets it before it takes mutex_.
    std::atomic<bool> failing_{false};  // since the last failure, no stream started
    // Atomic for the same reason: it is set outside the mutex.
    std::atomic<bool> sizeProblemSaid_{false};
    Counters second_;
    Counters total_;
    uint64_t descriptions_ = 0;
    uint64_t connections_ = 0;
    uint64_t framesWritten_ = 0;
    uint64_t framesSkipped_ = 0;
    // A copy of the last key frame's bytes, kept only while no other frame has followed it.
    std::vector<uint8_t> lastKey_;
    // Starts set, so a raw file always begins at the first intact key frame.
    bool needKeyFrame_ = true;
    bool lossSinceFrame_ = false;
    bool writeFailed_ = false;
};

}  // namespace

// Returns -1 when parsing succeeded and the command goes on, otherwise the exit status of a usage
// error, which is why callers test rc >= 0. A later flag overrides an earlier one (--udp then
// --tcp gives TCP). Only the first non-dash argument becomes the positional one; a second is
// rejected as unexpected.
int ParseStreamOptions(const CommandContext& c, const char* name, const StreamSyntax& syntax, StreamOptions& o) {
    for (size_t i = 0; i < c.args.size(); ++i) {
        const std::string& a = c.args[i];
        const bool hasValue = i + 1 < c.args.size();
        if (a == "--udp") {
            o.udp = true;
        } else if (a == "--tcp") {
            o.udp = false;
        } else if (a == "--seconds") {
            // Takes 1 to 31536000 seconds (one year); the value is consumed as the next argument.
            if (!hasValue || !ParseInt(c.args[i + 1], 1, 86400 * 365, o.seconds)) {
                return UsageError(std::string(name) + ": --seconds needs a whole number of seconds", name);
            }
            ++i;
        } else if (syntax.serve && a == "--listen") {
            const std::string value = hasValue ? c.args[i + 1] : "";
            long long port = 0;
            // ADDR:PORT, ADDR (port 8554) or :PORT; port 0 picks a free one.
            const size_t colon = value.rfind(':');
            const std::string host = value.substr(0, colon);
            const bool portOk = colon == std::string::npos || ParseInt(value.substr(colon + 1), 0, 65535, port);
            if (!hasValue || !portOk || value.empty() || (colon == 0 && value.size() == 1)) {
                return UsageError(std::string(name) + ": --listen needs ADDR:PORT", name);
            }
            if (!host.empty()) o.listenHost = host;
            if (colon != std::string::npos) o.listenPort = static_cast<int>(port);
            ++i;
        } else if (syntax.serve && a == "--path") {
            // The path must be present and begin with '/', e.g. "/live".
            if (!hasValue || c.args[i + 1].empty() || c.args[i + 1][0] != '/') {
                return UsageError(std::string(name) + ": --path needs a path that starts with /", name);
            }
            o.path = c.args[++i];
        } else if (syntax.positional != nullptr && o.positional.empty() && !a.empty() && a[0] != '-') {
            o.positional = a;
        } else {
            return UsageError(std::string(name) + ": unexpected '" + a + "'", name);
        }
    }
    // A command that expects a file or URL refuses to run without one.
    if (syntax.positional != nullptr && o.positional.empty()) {
        return UsageError(std::string(name) + " needs " + syntax.positional, name);
    }
    return -1;
}

// The monitor's address is the callbacks' user data, and it is declared before the session, so the
// language destroys it after the session.
int RunStream(const CommandContext& c, const StreamOptions& o, const StreamHooks& hooks) {
    StreamMonitor monitor(hooks.raw, hooks.consumer, c.global, o.udp);
    InstallStopHandler();
    DeviceSession session(c.global, StreamMonitor::OnEvent, &monitor);
    PlayRequest request{};
    request.transport = o.udp ? STREAM_TRANSPORT_UDP : STREAM_TRANSPORT_TCP;
    request.onStreamInfo = StreamMonitor::OnInfo;
    request.onFrame = StreamMonitor::OnFrame;
    request.onClosed = StreamMonitor::OnClosed;
    request.userData = &monitor;
    Print("watching %s over %s%s\n", DeviceName(c.global).c_str(), o.udp ? "UDP" : "TCP",
          o.seconds > 0 ? "" : " (Ctrl-C ends)");
    // A null stream ends the run at once as a device error, with no totals printed.
    StreamSession* stream = HDMI_NETSDK_StartPlay(session.get(), &request);
    if (stream == nullptr) return DeviceError("the stream could not be started");

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // nextTick moves on by exactly one second per tick, so the ticks stay on whole seconds since
    // start, however late a 20 ms sleep wakes.
    auto nextTick = start + std::chrono::seconds(1);
    long long second = 0;
    while (!StopRequested()) {
        // With --seconds N, the loop leaves after tick N, unless doneCountsSeconds hands the
        // decision to done() alone.
        if (o.seconds > 0 && !hooks.doneCountsSeconds && second >= o.seconds) break;
        if (hooks.done && hooks.done()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Clock::now() < nextTick) continue;
        nextTick += std::chrono::seconds(1);
        ++second;
        // Taken on every tick, even with the lines turned off, so each second's counts start from
        // zero.
        const Counters s = monitor.takeSecond();
        if (!hooks.everySecond) continue;
        // Per-second line, e.g. 30 frames of 250000 bytes in total give fps=30 video_kbps=2000;
        // start_pictures appears only when nonzero.
        Print("t=%llds fps=%llu video_kbps=%llu key_frames=%llu audio_frames=%llu losses=%llu%s\n", second,
              static_cast<unsigned long long>(s.videoFrames), static_cast<unsigned long long>(s.videoBytes * 8 / 1000),
              static_cast<unsigned long long>(s.keyFrames), static_cast<unsigned long long>(s.audioFrames),
              static_cast<unsigned long long>(s.losses),
              s.startPictures ? (" start_pictures=" + std::to_string(s.startPictures)).c_str() : "");
    }
    HDMI_NETSDK_StopPlay(session.get(), stream);

    const Counters t = monitor.totals();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Print(
        "total: seconds=%.1f video_frames=%llu key_frames=%llu video_bytes=%llu audio_frames=%llu losses=%llu "
        "descriptions=%llu connections=%llu start_pictures=%llu\n",
        elapsed, static_cast<unsigned long long>(t.videoFrames), static_cast<unsigned long long>(t.keyFrames),
        static_cast<unsigned long long>(t.videoBytes), static_cast<unsigned long long>(t.audioFrames),
        static_cast<unsigned long long>(t.losses), static_cast<unsigned long long>(monitor.descriptions()),
        static_cast<unsigned long long>(monitor.connections()), static_cast<unsigned long long>(t.startPictures));
    // Only the raw recording prints this line, and a write failure is returned ahead of the check
    // for a connection.
    if (hooks.raw != nullptr) {
        Print("recorded %llu video frames to %s (%llu left out after losses)\n",
              static_cast<unsigned long long>(monitor.framesWritten()), o.positional.c_str(),
              static_cast<unsigned long long>(monitor.framesSkipped()));
        if (monitor.writeFailed()) return DeviceError("record: writing " + o.positional + " failed");
    }
    // connections counts STREAM_STARTED events; with none in the whole run, even one ended by
    // Ctrl-C, the exit status is a device error.
    if (monitor.connections() == 0) {
        return DeviceError("no stream from the device at " + DeviceName(c.global) +
                           ": it refused PLAY or could not be reached");
    }
    return kExitOk;
}

}  // namespace zevrin::cli
