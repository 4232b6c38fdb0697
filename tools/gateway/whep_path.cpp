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

WhepPath::WhepPath(std::string name, std::function<void(const std::string&)> say)
    : name_(std::move(name)), say_(std::move(say)) {}

WhepPath::~WhepPath() { closeAll(); }

void WhepPath::onStreamInfo(const StreamInfo& info) {
    std::lock_guard lock(mutex_);
    info_ = info;
    described_ = true;
    if (info.videoCodec != NETSDK_VIDEO_CODEC_HEVC) return;
    // Browsers cannot take it: they are let go (dropped on the next frame).
    for (auto& [id, session] : sessions_) session->end("the device now sends HEVC");
}

void WhepPath::onFrame(const FrameInfo& frame) {
    auto ended = takeEnded();  // torn down outside the lock, here on the device's thread
    std::lock_guard lock(mutex_);
    for (auto& [id, session] : sessions_) session->push(frame);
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
    {
        std::lock_guard lock(mutex_);
        if (!described_) return Error(503, "device " + name_ + " has no stream yet; try again shortly");
        if (info_.videoCodec == NETSDK_VIDEO_CODEC_HEVC) {
            say_("whep: refused a browser: the device sends HEVC, browsers take H.264");
            return Error(406, "device " + name_ +
                                  " sends HEVC video, which WebRTC browsers do not receive; set the device's "
                                  "encoder to H.264 to watch it in a browser (its RTSP path serves HEVC)");
        }
        format = StreamFormat::FromInfo(info_);
        id = NewId(++next_);
    }
    const WhepOffer offer = ParseWhepOffer(offerSdp);
    if (offer.h264Payload < 0) return Error(406, "cannot answer the offer: " + offer.error);
    const WhepAudio audio = ChooseWhepAudio(format, offer);
    auto session = std::make_unique<WhepSession>(id, say_);
    std::string answer, error;
    if (!session->answer(offerSdp, offer, audio, kAnswerTimeout, answer, error)) {
        say_("whep: offer not answered: " + error);
        return Error(400, "cannot answer the offer: " + error);
    }
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        sessions_[id] = std::move(session);
        count = static_cast<int>(sessions_.size());
    }
    say_("whep session " + id + " opened (H.264 as payload type " + std::to_string(offer.h264Payload) +
         ", sound: " + audio.summary + "); " + std::to_string(count) + " now");
    HttpReply r;
    r.status = 201;
    r.contentType = "application/sdp";
    r.body = answer;
    r.headers.emplace_back("Location", locationBase + "/" + id);
    return r;
}

HttpReply WhepPath::close(const std::string& id) {
    std::unique_ptr<WhepSession> session;
    int left = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return Error(404, "no such session");
        session = std::move(it->second);
        sessions_.erase(it);
        left = static_cast<int>(sessions_.size());
    }
    session.reset();
    say_("whep session " + id + " closed by its client; " + std::to_string(left) + " left");
    HttpReply r;
    r.status = 200;
    return r;
}

void WhepPath::closeAll() {
    std::map<std::string, std::unique_ptr<WhepSession>> all;
    std::lock_guard lock(mutex_);
    all.swap(sessions_);
}

int WhepPath::sessions() {
    auto ended = takeEnded();
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

}  // namespace zevrin::gateway
