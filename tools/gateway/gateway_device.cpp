/*
 * Runs one configured device. start() sets up an optional recorder and push muxer, logs in with
 * HDMI_NETSDK_Login and starts the stream with static callbacks whose user data is this object.
 * Each callback first updates the device's own state, then passes the event, description or frame
 * on to the RTSP path, the WHEP path, the recorder and the pusher. State that the callbacks write
 * and snapshot() reads is kept under mutex_. stop() undoes start() in reverse and nulls each
 * handle as it goes.
 */
#include "gateway_device.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "event_log.h"
#include "mux/stream_format.h"
#include "recording_store.h"
#include "redacted_url.h"
#include "tools/common/device_reachability.h"
#include "tools/common/tcp_picture_size.h"

namespace zevrin::gateway {
namespace {
// How long DeviceUnreachableReason may wait after a failed connection; the failure handler spends
// this time outside the lock.
constexpr int kReachabilityTimeoutMs = 1000;
// Frames older than this are dropped from recentFrames_, so the reported frame rate covers the
// last two seconds.
constexpr auto kFrameRateWindow = std::chrono::seconds(2);
// A full disk or a server away is tried again this often.
constexpr auto kRetryDelay = std::chrono::seconds(5);
}  // namespace

// "?" is returned only for a value outside the four states.
const char* DeviceStateName(DeviceState state) {
    switch (state) {
        case DeviceState::Connecting:
            return "connecting";
        case DeviceState::Streaming:
            return "streaming";
        case DeviceState::Down:
            return "down";
        case DeviceState::Unsupported:
            return "unsupported";
    }
    return "?";
}

GatewayDevice::GatewayDevice(DeviceConfig config, RecordingConfig recording, std::shared_ptr<RelayPath> path)
    : config_(std::move(config)), recordingConfig_(std::move(recording)), path_(std::move(path)) {}

GatewayDevice::~GatewayDevice() { stop(); }

void GatewayDevice::say(const std::string& text) const { LogLine(config_.name + ": " + text); }

// A recording or push that fails to start is logged and left out without failing start(); only a
// stream that cannot be started makes it return false.
bool GatewayDevice::start(std::string& error) {
    if (config_.record) {
        const std::filesystem::path folder = std::filesystem::path(recordingConfig_.dir) / config_.name;
        std::error_code e;
        std::filesystem::create_directories(folder, e);
        StreamMuxerOptions options;
        options.target = (folder / "segment.mp4").string();  // the container; names come from nameSegment
        options.segmentLength = recordingConfig_.segment;
        options.retryDelay = kRetryDelay;
        // Captures copies of the directory and name, so each new segment is named from the clock
        // at the moment it opens.
        options.nameSegment = [dir = recordingConfig_.dir, name = config_.name] {
            return NewSegmentPath(dir, name, std::chrono::system_clock::now());
        };
        options.onOutputClosed = [this](const std::string& file) { say("segment closed: " + file); };
        options.onNotice = [this](const std::string& text) { say("recording: " + text); };
        recorder_ = std::make_unique<StreamMuxer>(options);
        std::string why;
        if (!recorder_->start(nullptr, why)) {
            // The device is still served; the recording's trouble is reported.
            setupError_ = "recording to " + folder.string() + ": " + why;
            say("error: " + setupError_);
            recorder_.reset();
        }
    }
    if (!config_.push.empty()) {
        StreamMuxerOptions options;
        options.target = config_.push;
        options.retryDelay = kRetryDelay;
        // The URL may carry a password: the log shows it hidden.
        options.onNotice = [this](const std::string& text) { say("push: " + WithRedactedUrl(text, config_.push)); };
        pusher_ = std::make_unique<StreamMuxer>(options);
        std::string why;
        if (!pusher_->start(nullptr, why)) {
            say("error: " + WithRedactedUrl("push to " + config_.push + ": " + why, config_.push));
            pusher_.reset();
        }
    }
    // Remembered so stop() calls HDMI_NETSDK_Exit only when this object's Init returned
    // NETSDK_INIT_STARTED.
    netStarted_ = HDMI_NETSDK_Init() == NETSDK_INIT_STARTED;
    NetLoginInfo login{};
    // snprintf cuts the host to the login record's size; the configuration already limits hosts to
    // 63 characters.
    std::snprintf(login.address, sizeof login.address, "%s", config_.host.c_str());
    login.port = config_.port;
    // this is the user data of every callback, so stop() must end play and log out before the
    // object is gone, which the destructor ensures by calling stop().
    session_ = HDMI_NETSDK_Login(&login, &GatewayDevice::OnEvent, this);
    PlayRequest request{};
    request.transport = config_.udp ? STREAM_TRANSPORT_UDP : STREAM_TRANSPORT_TCP;
    request.onStreamInfo = &GatewayDevice::OnInfo;
    request.onFrame = &GatewayDevice::OnFrame;
    request.onClosed = &GatewayDevice::OnClosed;
    request.userData = this;
    stream_ = HDMI_NETSDK_StartPlay(session_, &request);
    if (stream_ == nullptr) {
        error = "the stream of " + config_.host + ":" + std::to_string(config_.port) + " could not be started";
        // Undoes the login, the SDK start and both muxers, so a failed start leaves nothing
        // running.
        stop();
        return false;
    }
    say("watching " + config_.host + ":" + std::to_string(config_.port) + " over " + (config_.udp ? "UDP" : "TCP"));
    return true;
}

// Each handle is nulled after release, so a second call, such as the destructor's after an
// explicit stop, reaches only the muxers' stop again.
void GatewayDevice::stop() {
    if (stream_ != nullptr) {
        HDMI_NETSDK_StopPlay(session_, stream_);
        stream_ = nullptr;
    }
    if (session_ != nullptr) {
        HDMI_NETSDK_Logout(session_);
        session_ = nullptr;
    }
    if (netStarted_) {
        HDMI_NETSDK_Exit();
        netStarted_ = false;
    }
    // Nothing feeds them any more: the files close whole.
    if (recorder_) recorder_->stop();
    if (pusher_) pusher_->stop();
}

// Static trampolines, because the library takes plain function pointers; self is the this passed
// at Login and StartPlay. The device's own bookkeeping runs first, then each consumer in turn. The
// WHEP path gets neither events nor the close, only descriptions and frames.
void GatewayDevice::OnEvent(NetSession* session, int32_t event, void*, void* self) {
    auto* d = static_cast<GatewayDevice*>(self);
    d->event(session, event);
    d->path_->onEvent(event);
    if (d->recorder_) d->recorder_->onEvent(event);
    if (d->pusher_) d->pusher_->onEvent(event);
}

int GatewayDevice::OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* self) {
    auto* d = static_cast<GatewayDevice*>(self);
    d->info(*info);
    d->path_->onStreamInfo(*info);
    if (d->whep_) d->whep_->onStreamInfo(*info);
    if (d->recorder_) d->recorder_->onStreamInfo(*info);
    if (d->pusher_) d->pusher_->onStreamInfo(*info);
    return 0;
}

int GatewayDevice::OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* self) {
    auto* d = static_cast<GatewayDevice*>(self);
    d->frame(*frame);
    d->path_->onFrame(*frame);
    if (d->whep_) d->whep_->onFrame(*frame);
    if (d->recorder_) d->recorder_->onFrame(*frame);
    if (d->pusher_) d->pusher_->onFrame(*frame);
    return 0;
}

void GatewayDevice::OnClosed(NetSession*, StreamSession*, void* self) {
    auto* d = static_cast<GatewayDevice*>(self);
    d->path_->onClosed();
    if (d->recorder_) d->recorder_->onClosed();
    if (d->pusher_) d->pusher_->onClosed();
}

// before is read under the lock but acted on after it is released, so the connect-failed case can
// probe the device without holding mutex_.
void GatewayDevice::event(NetSession* session, int32_t e) {
    DeviceState before;
    {
        std::lock_guard lock(mutex_);
        before = state_;
    }
    switch (e) {
        case NETSDK_EVENT_STREAM_CONNECTING: {
            std::lock_guard lock(mutex_);
            // Only a streaming device falls back to connecting; a down or unsupported one keeps
            // its state and reason.
            if (state_ == DeviceState::Streaming) state_ = DeviceState::Connecting;
            return;
        }
        case NETSDK_EVENT_STREAM_CONNECT_FAILED: {
            if (before == DeviceState::Down) return;  // said once per run of failures
            // Outside the lock: the try may wait up to a second.
            std::string reason = DeviceUnreachableReason(config_.host, config_.port, kReachabilityTimeoutMs);
            // An empty reason means the control port answered, so the trouble lies with the stream
            // itself.
            if (reason.empty()) reason = "the device answers on its control port but refused or dropped the stream";
            {
                std::lock_guard lock(mutex_);
                state_ = DeviceState::Down;
                downReason_ = reason;
                recentFrames_.clear();
            }
            say("device down: " + reason);
            return;
        }
        case NETSDK_EVENT_STREAM_STARTED: {
            // Read before the stream's first bytes are: a size the TCP
            // receiver drops would otherwise be a path that never serves.
            const std::string problem = config_.udp
                                            ? std::string()
                                            : TcpPictureSizeProblem(session,
                                                                    "set `transport: udp` for this device, or one of "
                                                                    "those sizes on the device");
            uint64_t starts = 0;
            bool newProblem = false;
            {
                std::lock_guard lock(mutex_);
                state_ = problem.empty() ? DeviceState::Streaming : DeviceState::Unsupported;
                downReason_.clear();
                // The problem is logged only when its text differs from the last one, so a device
                // that reconnects with the same unsupported size logs it once.
                newProblem = !problem.empty() && problem != problem_;
                problem_ = problem;
                // starts_ counts every start: the third start logs "reconnection 2", and
                // snapshot() reports 2 reconnects.
                starts = ++starts_;
            }
            say(starts == 1 ? "device up" : "device up again (reconnection " + std::to_string(starts - 1) + ")");
            if (newProblem) say("error: " + problem);
            return;
        }
        case NETSDK_EVENT_STREAM_STOPPED: {
            {
                std::lock_guard lock(mutex_);
                state_ = DeviceState::Connecting;
                recentFrames_.clear();
            }
            say("stream stopped; connecting again");
            return;
        }
        default:
            return;
    }
}

// memcmp compares the raw structs, so any byte difference counts as a new description and is
// logged; the first description is always logged.
void GatewayDevice::info(const StreamInfo& i) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = !described_ || std::memcmp(&info_, &i, sizeof i) != 0;
        info_ = i;
        described_ = true;
        // A description passed on: the size is one TCP passes after all.
        if (state_ == DeviceState::Unsupported) state_ = DeviceState::Streaming;
        problem_.clear();
    }
    if (changed) say("stream: " + StreamFormat::FromInfo(i).describe());
}

// Counts video frames only. Each one is stamped, and stamps older than kFrameRateWindow are
// dropped from the front.
void GatewayDevice::frame(const FrameInfo& f) {
    if (f.type == FRAME_TYPE_AUDIO) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    ++videoFrames_;
    recentFrames_.push_back(now);
    while (!recentFrames_.empty() && now - recentFrames_.front() > kFrameRateWindow) recentFrames_.pop_front();
}

DeviceSnapshot GatewayDevice::snapshot() const {
    DeviceSnapshot s;
    s.name = config_.name;
    s.address = config_.host + ":" + std::to_string(config_.port);
    s.transport = config_.udp ? "udp" : "tcp";
    {
        std::lock_guard lock(mutex_);
        s.state = state_;
        s.downReason = downReason_;
        s.problem = problem_;
        s.described = described_;
        s.info = info_;
        s.videoFrames = videoFrames_;
        s.reconnects = starts_ > 1 ? starts_ - 1 : 0;
        // The rate is intervals over span: 51 frames whose first and last stamps are 2.0 s apart
        // give 50 / 2.0 = 25 frames per second. Fewer than two frames, or a zero span, leave the
        // default.
        if (recentFrames_.size() >= 2) {
            const double span = std::chrono::duration<double>(recentFrames_.back() - recentFrames_.front()).count();
            if (span > 0) s.frameRate = static_cast<double>(recentFrames_.size() - 1) / span;
        }
    }
    const RelayPathStatus rtsp = path_->status();
    s.serving = rtsp.serving;
    s.rtspClients = rtsp.clients;
    if (whep_) s.whepSessions = whep_->sessions();
    s.recording = config_.record;
    // A setup failure is shown unless a recorder exists. In that case the recorder's status
    // replaces it: its error when it has failed, otherwise its current trouble.
    s.recordingError = setupError_;
    if (recorder_) {
        const StreamMuxerStatus r = recorder_->status();
        s.recordingFile = r.currentOutput;
        s.recordingBytes = r.bytes;
        s.recordingError = r.failed ? r.error : r.trouble;
    }
    if (pusher_) {
        const StreamMuxerStatus p = pusher_->status();
        // The push URL is shown redacted, as in the log. pushing means the muxer currently has an
        // output open.
        s.push = RedactedUrl(config_.push);
        s.pushing = !p.currentOutput.empty();
        s.pushBytes = p.bytes;
        s.pushError = p.failed ? p.error : p.trouble;
    }
    return s;
}

}  // namespace zevrin::gateway
