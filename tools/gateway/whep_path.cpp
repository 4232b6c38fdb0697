#include "whep_path.h"

#include <random>

#include "mux/stream_format.h"

namespace zevrin::gateway {
namespace {
// A complete answer waits for ICE gathering: on a host's own addresses it
// takes milliseconds; this only bounds a broken one.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

HttpReply Error(unsigned status, const std::string& text) {
    HttpReply r;
    r.status = status;
    r.body = text + "\n";
    return r;
}

// Session ids are not guessable: DELETE needs no more than the Location.
// A session's id names it in the URL that ends it: 128 bits from the
// system's random source, so that no one can guess another's.
std::string NewId(uint64_t n) {
    static std::mutex mutex;
    static std::random_device random;
    std::lock_guard lock(mutex);
    char text[48];
    std::snprintf(text, sizeof text, "%llu-%08x%08x%08x%08x", static_cast<unsigned long long>(n), random(), random(),
                  random(), random());
    return text;
}
}  // namespace

WhepPath::WhepPath(std::string name, bool transcodeHevc, std::function<void(const std::string&)> say)
    : name_(std::move(name)), transcodeHevc_(transcodeHevc), say_(std::move(say)) {}

WhepPath::~WhepPath() { closeAll(); }

void WhepPath::onStreamInfo(const StreamInfo& info) {
    std::unique_ptr<WhepTranscoder> stopped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    const bool changed =
        described_ && (info.videoCodec != info_.videoCodec || info.width != info_.width || info.height != info_.height);
    info_ = info;
    described_ = true;
    if (info.videoCodec != NETSDK_VIDEO_CODEC_HEVC) return;
    if (!transcodeHevc_) {
        // Browsers cannot take it: they are let go (dropped on the next frame).
        for (auto& [id, session] : sessions_) session->end("the device now sends HEVC");
    } else if (changed) {
        // A transcoder is made for one codec and size: its browsers start again.
        for (auto& [id, session] : sessions_) session->end("the device's picture changed");
        stopped = std::move(transcoder_);
    }
}

void WhepPath::onFrame(const FrameInfo& frame) {
    auto ended = takeEnded();  // torn down outside the lock, here on the device's thread
    std::unique_ptr<WhepTranscoder> stopped;
    std::lock_guard lock(mutex_);
    const bool video = frame.type != FRAME_TYPE_AUDIO;
    if (video) rate_.add(frame.type == FRAME_TYPE_KEY, frame.length, std::chrono::steady_clock::now());
    stopped = idleTranscoder();
    if (transcoder_ && video) {
        transcoder_->push(frame);
        return;
    }
    for (auto& [id, session] : sessions_) session->push(frame);
}

void WhepPath::onTranscoded(const FrameInfo& frame) {
    std::lock_guard lock(mutex_);
    if (frame.type == FRAME_TYPE_KEY) keyFrameAsked_ = false;
    bool waiting = false;
    for (auto& [id, session] : sessions_) {
        session->push(frame);
        waiting = waiting || session->waitingForKeyFrame();
    }
    // A shared encoder's next key frame may be seconds away: a joining
    // browser asks for one, as it would of a device of its own.
    if (waiting && !keyFrameAsked_ && transcoder_) {
        transcoder_->requestKeyFrame();
        keyFrameAsked_ = true;
    }
}

void WhepPath::onKeyFrameWanted() {
    std::lock_guard lock(mutex_);
    if (transcoder_ && !keyFrameAsked_) {
        transcoder_->requestKeyFrame();
        keyFrameAsked_ = true;
    }
}

bool WhepPath::startTranscoder(std::string& error) {
    if (transcoder_) return true;
    TranscodeSettings settings;
    if (rate_.keyInterval() > 0) settings.keyInterval = rate_.keyInterval();
    if (rate_.kbps() > 0) settings.kbps = rate_.kbps();
    auto transcoder = std::make_unique<WhepTranscoder>();
    if (!transcoder->start(
            settings, [this](const FrameInfo& f) { onTranscoded(f); }, error))
        return false;
    transcoder_ = std::move(transcoder);
    keyFrameAsked_ = false;
    say_("whep: transcoding HEVC to H.264 for browsers (" + std::to_string(info_.width) + "x" +
         std::to_string(info_.height) + ", a key frame every " + std::to_string(settings.keyInterval) + ", " +
         std::to_string(settings.kbps) + " kbit/s)");
    return true;
}

std::unique_ptr<WhepTranscoder> WhepPath::idleTranscoder() {
    if (!transcoder_ || !sessions_.empty() || opening_ > 0) return nullptr;
    say_("whep: transcoding stopped (no browser left)");
    return std::move(transcoder_);
}

std::map<std::string, std::unique_ptr<WhepSession>> WhepPath::takeEnded() {
    std::map<std::string, std::unique_ptr<WhepSession>> ended;
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second->ended()) {
            say_("whep session " + it->first + " dropped; " + std::to_string(sessions_.size() - 1) + " left");
            ended.insert(sessions_.extract(it++));
        } else {
            ++it;
        }
    }
    return ended;
}

HttpReply WhepPath::open(const std::string& offerSdp, const std::string& locationBase) {
    auto ended = takeEnded();
    std::string id;
    StreamFormat format;
    bool transcoding = false;
    {
        std::lock_guard lock(mutex_);
        if (!described_) return Error(503, "device " + name_ + " has no stream yet; try again shortly");
        transcoding = info_.videoCodec == NETSDK_VIDEO_CODEC_HEVC;
        if (transcoding && !transcodeHevc_) {
            say_("whep: refused a browser: the device sends HEVC, browsers take H.264");
            return Error(406, "device " + name_ +
                                  " sends HEVC video, which WebRTC browsers do not receive; set the device's "
                                  "encoder to H.264, or `transcode: h264` for it in the gateway's configuration, "
                                  "to watch it in a browser (its RTSP path serves HEVC)");
        }
        format = StreamFormat::FromInfo(info_);
        id = NewId(++next_);
    }
    const WhepOffer offer = ParseWhepOffer(offerSdp);
    if (offer.h264Payload < 0) return Error(406, "cannot answer the offer: " + offer.error);
    const WhepAudio audio = ChooseWhepAudio(format, offer);
    std::unique_ptr<WhepTranscoder> stopped;  // a transcoder nobody took up, destroyed without the lock
    {
        std::lock_guard lock(mutex_);
        std::string error;
        if (transcoding && !startTranscoder(error)) {
            say_("whep: refused a browser: " + error);
            return Error(500, "cannot transcode device " + name_ + "'s HEVC: " + error);
        }
        ++opening_;
    }
    auto session = std::make_unique<WhepSession>(id, say_);
    if (transcoding) session->onKeyFrameWanted([this] { onKeyFrameWanted(); });
    std::string answer, error;
    const bool answered = session->answer(offerSdp, offer, audio, kAnswerTimeout, answer, error);
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        --opening_;
        if (answered) sessions_[id] = std::move(session);
        count = static_cast<int>(sessions_.size());
        stopped = idleTranscoder();
    }
    if (!answered) {
        say_("whep: offer not answered: " + error);
        return Error(400, "cannot answer the offer: " + error);
    }
    say_("whep session " + id + " opened (H.264" + (transcoding ? " transcoded from HEVC" : "") + " as payload type " +
         std::to_string(offer.h264Payload) + ", sound: " + audio.summary + "); " + std::to_string(count) + " now");
    HttpReply r;
    r.status = 201;
    r.contentType = "application/sdp";
    r.body = answer;
    r.headers.emplace_back("Location", locationBase + "/" + id);
    return r;
}

HttpReply WhepPath::close(const std::string& id) {
    std::unique_ptr<WhepSession> session;
    std::unique_ptr<WhepTranscoder> stopped;
    int left = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return Error(404, "no such session");
        session = std::move(it->second);
        sessions_.erase(it);
        left = static_cast<int>(sessions_.size());
        stopped = idleTranscoder();
    }
    stopped.reset();
    session.reset();
    say_("whep session " + id + " closed by its client; " + std::to_string(left) + " left");
    HttpReply r;
    r.status = 200;
    return r;
}

void WhepPath::closeAll() {
    std::map<std::string, std::unique_ptr<WhepSession>> all;
    std::unique_ptr<WhepTranscoder> stopped;
    std::lock_guard lock(mutex_);
    all.swap(sessions_);
    stopped = std::move(transcoder_);
}

int WhepPath::sessions() {
    auto ended = takeEnded();
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

}  // namespace zevrin::gateway
