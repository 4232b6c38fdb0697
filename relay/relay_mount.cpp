/*
 * Implements one RTSP path. On the stream side, feed calls take streamMutex_ and pass frames
 * through a LiveStreamFilter whose onFormat and onPacket calls come back here. On the client side,
 * factory and media signals take feedsMutex_ and keep one ClientFeed per media. onFormat sets the
 * factory's launch description and closes the clients when the format changes. onPacket wraps each
 * frame once, and fanOut pushes it to every feed, keeping the latest video key frame to prime new
 * or restarting clients.
 */
#include "relay/relay_mount.h"

#include <algorithm>
#include <atomic>

namespace zevrin {
namespace {
// Longer pauses of the device's clock are bridged: clients must not wait.
constexpr int64_t kRelayMaxGapUs = 1'000'000;
// The samples in one AAC frame, used as each AAC packet's duration; e.g. 1024 at 48000 Hz gives
// 21333 us.
constexpr int kAacFrameSamples = 1024;

// The bytes are filled on the feeding thread and freed on whichever
// GStreamer thread drops the last reference. The hand-over happens inside
// GStreamer; `published` states it in terms ThreadSanitizer sees.
struct Wrapped {
    std::vector<uint8_t> bytes;
    std::atomic<bool> published{false};
};

// One buffer over the packet's bytes, shared by every client's copy.
GstBuffer* WrapBytes(std::vector<uint8_t>&& bytes) {
    auto* owner = new Wrapped{std::move(bytes)};
    owner->published.store(true, std::memory_order_release);
    const gsize size = owner->bytes.size();
    // The buffer points at the vector's data without copying it; the callback deletes the owner
    // when the memory's last reference goes.
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, owner->bytes.data(), size, 0, size, owner,
                                       [](gpointer p) {
                                           auto* wrapped = static_cast<Wrapped*>(p);
                                           (void)wrapped->published.load(std::memory_order_acquire);
                                           delete wrapped;
                                       });
}

}  // namespace

RelayMount::RelayMount(std::string path, std::string url, TimestampUnit unit,
                       std::function<void(const std::string&)> notice, CloseSessions closeSessions)
    : path_(std::move(path)),
      url_(std::move(url)),
      notice_(std::move(notice)),
      closeSessions_(std::move(closeSessions)),
      filter_(*this, unit, kRelayMaxGapUs) {
    // The factory has no launch description until onFormat sets one; the server refuses DESCRIBE
    // with 503 until then.
    factory_ = gst_rtsp_media_factory_new();
    // A media per client: each starts at its own key frame.
    gst_rtsp_media_factory_set_shared(factory_, FALSE);
    // With authentication every signed-in user may open the path.
    gst_rtsp_media_factory_add_role(factory_, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    // media-configure fires for each new client media; configure attaches a ClientFeed to it.
    g_signal_connect(factory_, "media-configure", G_CALLBACK(&RelayMount::OnMediaConfigure), this);
}

RelayMount::~RelayMount() {
    // retire disconnects the factory's signal and hands the medias to closeSessions_ before the
    // factory is released.
    retire();
    g_signal_handlers_disconnect_by_data(factory_, this);
    g_object_unref(factory_);
    std::lock_guard lock(feedsMutex_);
    gst_buffer_replace(&lastKey_, nullptr);
}

void RelayMount::retire() {
    {
        std::lock_guard lock(streamMutex_);
        // Only the first retire acts; later calls, including the destructor's, return here.
        if (!running_) return;
        running_ = false;
    }
    g_signal_handlers_disconnect_by_data(factory_, this);
    std::vector<GstRTSPMedia*> medias = dropFeeds();
    // Called after dropFeeds has released feedsMutex_; the callee takes over each media's
    // reference.
    if (!medias.empty()) closeSessions_(std::move(medias));
}

bool RelayMount::described() const {
    std::lock_guard lock(streamMutex_);
    return format_.has_value();
}

RelayPathStatus RelayMount::status() const {
    RelayPathStatus s;
    {
        std::lock_guard lock(feedsMutex_);
        // The client count is read under feedsMutex_, then the stream figures under streamMutex_;
        // the two locks are not held together here.
        s.clients = static_cast<int>(feeds_.size());
    }
    std::lock_guard lock(streamMutex_);
    s.serving = format_.has_value();
    s.videoFrames = videoFrames_;
    s.audioFrames = audioFrames_;
    s.startPictures = filter_.counters().startPictures;
    s.skippedFrames = filter_.counters().skipped;
    return s;
}

void RelayMount::onEvent(int32_t event) {
    std::lock_guard lock(streamMutex_);
    if (running_) filter_.onEvent(event);
}
void RelayMount::onStreamInfo(const StreamInfo& info) {
    std::lock_guard lock(streamMutex_);
    if (running_) filter_.onStreamInfo(info);
}
void RelayMount::onFrame(const FrameInfo& frame) {
    std::lock_guard lock(streamMutex_);
    // The frame is copied together with its steady-clock arrival time before it enters the filter.
    if (running_) filter_.onFrame(DeviceFrame::Copy(frame, std::chrono::steady_clock::now()));
}
void RelayMount::onClosed() {
    std::lock_guard lock(streamMutex_);
    if (running_) filter_.onClosed();
}

// CleanStreamSink, under streamMutex_.
void RelayMount::onFormat(const StreamFormat& format) {
    // Runs from the filter under streamMutex_, so format_ and transcoder_ change only with that
    // lock held.
    RelayFormat next = RelayFormat::For(format);
    // The old transcoder is dropped every time, so a repeated format also gets a fresh one.
    transcoder_.reset();
    if (next.audio == RelayAudio::AacReencoded) {
        std::string error;
        transcoder_ = AudioTranscoder::Create(format.audioCodec, format.sampleRate, format.channels, error);
        if (transcoder_) {
            next.aacConfig = transcoder_->config();
        } else {
            say("audio left out: " + error);
            // Without a transcoder, the stream is served without audio rather than failing.
            next.audio = RelayAudio::None;
        }
    }
    const bool first = !format_;
    // Compares the whole RelayFormat. It holds no resolution, so a new resolution keeps the
    // clients; a new codec, rate, channel count or AAC config drops them.
    const bool changed = first || !(next == *format_);
    format_ = next;
    if (changed) {
        // Cleared before the new launch is set, so a client configured from here on waits for a
        // key frame of the new stream.
        forgetKeyFrame();
        gst_rtsp_media_factory_set_launch(factory_, next.launch().c_str());
        if (!first) {
            // The clients' pipelines were made for the old codecs.
            say("the stream changed to " + format.describe() + ": clients must reconnect");
            std::vector<GstRTSPMedia*> medias = dropFeeds();
            if (!medias.empty()) closeSessions_(std::move(medias));
        }
    }
    if (next.audio == RelayAudio::AacReencoded) {
        say(std::string(AudioCodecName(format.audioCodec)) + " audio is re-encoded to AAC (RTP carries G.711 " +
            "at 8000 Hz mono only)");
    }
    if (first) say("serving " + url_ + ": " + format.describe());
}

void RelayMount::onPacket(MediaPacket&& packet) {
    if (!format_) return;
    if (packet.kind == MediaKind::Audio) {
        if (format_->audio == RelayAudio::None) return;
        if (format_->audio == RelayAudio::AacReencoded) {
            std::vector<AudioTranscoder::Packet> encoded;
            std::string error;
            if (!transcoder_ ||
                !transcoder_->push(packet.data.data(), packet.data.size(), packet.ptsUs, encoded, error)) {
                return;
            }
            for (auto& e : encoded) {
                // Each encoded AAC frame lasts 1024 samples at the source rate.
                fanOut(MediaKind::Audio, std::move(e.data), e.ptsUs, true,
                       int64_t(kAacFrameSamples) * 1'000'000 / format_->sampleRate);
            }
            return;
        }
        const int64_t samples = format_->audio == RelayAudio::Aac
                                    ? kAacFrameSamples
                                    : static_cast<int64_t>(packet.data.size()) / std::max(format_->channels, 1);
        fanOut(MediaKind::Audio, std::move(packet.data), packet.ptsUs, true,
               samples * 1'000'000 / std::max(format_->sampleRate, 1));
        return;
    }
    fanOut(MediaKind::Video, std::move(packet.data), packet.ptsUs, packet.key, 0);
}

void RelayMount::say(const std::string& text) const {
    if (notice_) notice_(text);
}

void RelayMount::fanOut(MediaKind kind, std::vector<uint8_t>&& bytes, int64_t ptsUs, bool key, int64_t durationUs) {
    (kind == MediaKind::Video ? videoFrames_ : audioFrames_)++;
    GstBuffer* shared = WrapBytes(std::move(bytes));
    {
        std::lock_guard lock(feedsMutex_);
        // Kept as a running maximum for priming new feeds, until forgetKeyFrame resets it.
        lastPtsUs_ = std::max(lastPtsUs_, ptsUs);
        for (Feed& f : feeds_) f.feed->push(kind, shared, ptsUs, key, durationUs);
        // gst_buffer_replace takes a reference on the new key frame and drops the old one.
        if (kind == MediaKind::Video && key) gst_buffer_replace(&lastKey_, shared);
    }
    // Drops the reference WrapBytes returned; lastKey_ keeps its own.
    gst_buffer_unref(shared);
}

// A new format makes the kept key frame useless.
void RelayMount::forgetKeyFrame() {
    std::lock_guard lock(feedsMutex_);
    gst_buffer_replace(&lastKey_, nullptr);
    lastPtsUs_ = 0;
}

std::vector<GstRTSPMedia*> RelayMount::dropFeeds() {
    std::lock_guard lock(feedsMutex_);
    std::vector<GstRTSPMedia*> medias;
    for (Feed& f : feeds_) {
        // Disconnected first, so OnUnprepared no longer unrefs a media whose reference is handed
        // to the caller.
        g_signal_handlers_disconnect_by_data(f.media, this);
        medias.push_back(f.media);  // the feed's reference goes to the caller
    }
    feeds_.clear();
    return medias;
}

void RelayMount::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
    static_cast<RelayMount*>(self)->configure(media);
}

void RelayMount::configure(GstRTSPMedia* media) {
    // The pipeline and the named sources come with references, which are dropped at the end of
    // configure.
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    GstElement* video = gst_bin_get_by_name(GST_BIN(pipeline), "video");
    GstElement* audio = gst_bin_get_by_name(GST_BIN(pipeline), "audio");
    if (video != nullptr) ClientFeed::Configure(video);
    if (audio != nullptr) ClientFeed::Configure(audio);
    size_t clients = 0;
    {
        std::lock_guard lock(feedsMutex_);
        auto feed = std::make_unique<ClientFeed>(video, audio, video != nullptr);
        // DESCRIBE is answered from what is known now, not at the next key frame.
        feed->prime(lastKey_, lastPtsUs_);
        // The Feed owns an extra reference to the media, released in OnUnprepared or handed on by
        // dropFeeds.
        feeds_.push_back(Feed{GST_RTSP_MEDIA(g_object_ref(media)), std::move(feed)});
        clients = feeds_.size();
    }
    // Connected after the feed is stored; both handlers find their feed by media pointer.
    g_signal_connect(media, "unprepared", G_CALLBACK(&RelayMount::OnUnprepared), this);
    g_signal_connect(media, "new-state", G_CALLBACK(&RelayMount::OnNewState), this);
    if (video != nullptr) gst_object_unref(video);
    if (audio != nullptr) gst_object_unref(audio);
    gst_object_unref(pipeline);
    say("client in on " + path_ + " (" + std::to_string(clients) + " on the path)");
}

void RelayMount::OnNewState(GstRTSPMedia* media, gint state, gpointer self) {
    // Only the move to PLAYING re-primes, so a client that plays again is given the latest key
    // frame again.
    if (state != GST_STATE_PLAYING) return;
    auto* s = static_cast<RelayMount*>(self);
    std::lock_guard lock(s->feedsMutex_);
    for (Feed& f : s->feeds_) {
        if (f.media == media) f.feed->prime(s->lastKey_, s->lastPtsUs_);
    }
}

void RelayMount::OnUnprepared(GstRTSPMedia* media, gpointer self) {
    auto* s = static_cast<RelayMount*>(self);
    size_t clients = 0;
    {
        std::lock_guard lock(s->feedsMutex_);
        auto it = std::find_if(s->feeds_.begin(), s->feeds_.end(), [&](const Feed& f) { return f.media == media; });
        // A media with no feed, e.g. one already dropped by dropFeeds, is ignored.
        if (it == s->feeds_.end()) return;
        g_signal_handlers_disconnect_by_data(media, s);
        g_object_unref(it->media);
        s->feeds_.erase(it);
        clients = s->feeds_.size();
    }
    // Logged after the lock is released, so notice_ does not run under feedsMutex_.
    s->say("client out of " + s->path_ + " (" + std::to_string(clients) + " on the path)");
}

}  // namespace zevrin
