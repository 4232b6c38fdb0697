#include "relay/rtsp_relay.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mux/audio_transcoder.h"
#include "mux/live_stream_filter.h"
#include "relay/client_feed.h"
#include "relay/gst_runtime.h"
#include "relay/relay_format.h"

namespace zevrin {
namespace {
// Longer pauses of the device's clock are bridged: clients must not wait.
constexpr int64_t kRelayMaxGapUs = 1'000'000;
constexpr int kAacFrameSamples = 1024;

struct Wrapped {
    std::vector<uint8_t> bytes;
};

// One buffer over the packet's bytes, shared by every client's copy.
GstBuffer* WrapBytes(std::vector<uint8_t>&& bytes) {
    auto* owner = new Wrapped{std::move(bytes)};
    const gsize size = owner->bytes.size();
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, owner->bytes.data(), size, 0, size, owner,
                                       [](gpointer p) { delete static_cast<Wrapped*>(p); });
}

std::string ClientAddress(GstRTSPClient* client) {
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    const gchar* ip = connection != nullptr ? gst_rtsp_connection_get_ip(connection) : nullptr;
    return ip != nullptr ? ip : "?";
}

}  // namespace

class RtspRelay::Server : public CleanStreamSink {
public:
    explicit Server(RtspRelayOptions options)
        : options_(std::move(options)), filter_(*this, options_.timestampUnit, kRelayMaxGapUs) {}
    ~Server() override { stop(); }

    bool start(std::string& error) {
        if (thread_.joinable()) {
            error = "the server runs already";
            return false;
        }
        if (options_.path.empty() || options_.path[0] != '/') {
            error = "the path must start with /";
            return false;
        }
        if (!StartGstreamer({"appsrc", "h264parse", "h265parse", "aacparse", "rtph264pay", "rtph265pay", "rtpmp4gpay",
                             "rtppcmupay", "rtppcmapay"},
                            error)) {
            return false;
        }
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        server_ = gst_rtsp_server_new();
        gst_rtsp_server_set_address(server_, options_.host.c_str());
        gst_rtsp_server_set_service(server_, std::to_string(options_.port).c_str());
        factory_ = gst_rtsp_media_factory_new();
        // A media per client: each starts at its own key frame.
        gst_rtsp_media_factory_set_shared(factory_, FALSE);
        g_signal_connect(factory_, "media-configure", G_CALLBACK(&Server::OnMediaConfigure), this);
        g_signal_connect(server_, "client-connected", G_CALLBACK(&Server::OnClientConnected), this);
        GError* e = nullptr;
        source_ = gst_rtsp_server_create_source(server_, nullptr, &e);
        if (source_ == nullptr) {
            error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                    (e ? e->message : "unknown error");
            if (e != nullptr) g_error_free(e);
            release();
            return false;
        }
        g_source_attach(source_, context_);
        port_ = gst_rtsp_server_get_bound_port(server_);
        // The path exists from the start: until the device's stream is
        // described a player is told "503 Service Unavailable" (see
        // OnPreDescribe) instead of "404 Not Found".
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
        gst_rtsp_mount_points_add_factory(mounts, options_.path.c_str(),
                                          GST_RTSP_MEDIA_FACTORY(g_object_ref(factory_)));
        g_object_unref(mounts);
        {
            std::lock_guard lock(streamMutex_);
            running_ = true;
        }
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        return true;
    }

    void stop() {
        if (!thread_.joinable()) return;
        {
            // No feed call is inside the filter or the factory from here on.
            std::lock_guard lock(streamMutex_);
            running_ = false;
        }
        // Clients are closed on the server's own thread, then it ends.
        g_main_context_invoke(
            context_,
            [](gpointer self) -> gboolean {
                auto* s = static_cast<Server*>(self);
                s->unmount();
                s->closeClients();
                g_main_loop_quit(s->loop_);
                return G_SOURCE_REMOVE;
            },
            this);
        thread_.join();
        // What the closing started (media teardown) finishes here.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        {
            std::lock_guard lock(feedsMutex_);
            for (auto& feed : feeds_) g_signal_handlers_disconnect_by_data(feed.media, this);
            for (auto& feed : feeds_) g_object_unref(feed.media);
            feeds_.clear();
            gst_buffer_replace(&lastKey_, nullptr);
        }
        release();
    }

    int port() const { return port_; }

    std::string url() const { return "rtsp://" + options_.host + ":" + std::to_string(port_) + options_.path; }

    RtspRelayStatus status() const {
        RtspRelayStatus s;
        s.clients = clients_.load();
        std::lock_guard lock(streamMutex_);
        s.serving = format_.has_value();
        s.videoFrames = videoFrames_;
        s.audioFrames = audioFrames_;
        s.startPictures = filter_.counters().startPictures;
        s.skippedFrames = filter_.counters().skipped;
        return s;
    }

    // Feed calls, on the stream's worker.
    void onEvent(int32_t event) {
        std::lock_guard lock(streamMutex_);
        if (running()) filter_.onEvent(event);
    }
    void onStreamInfo(const StreamInfo& info) {
        std::lock_guard lock(streamMutex_);
        if (running()) filter_.onStreamInfo(info);
    }
    void onFrame(const FrameInfo& frame) {
        std::lock_guard lock(streamMutex_);
        if (running()) filter_.onFrame(DeviceFrame::Copy(frame, std::chrono::steady_clock::now()));
    }
    void onClosed() {
        std::lock_guard lock(streamMutex_);
        if (running()) filter_.onClosed();
    }

    // CleanStreamSink, under streamMutex_.
    void onFormat(const StreamFormat& format) override {
        RelayFormat next = RelayFormat::For(format);
        transcoder_.reset();
        if (next.audio == RelayAudio::AacReencoded) {
            std::string error;
            transcoder_ = AudioTranscoder::Create(format.audioCodec, format.sampleRate, format.channels, error);
            if (transcoder_) {
                next.aacConfig = transcoder_->config();
            } else {
                say("audio left out: " + error);
                next.audio = RelayAudio::None;
            }
        }
        const bool first = !format_;
        const bool changed = first || !(next == *format_);
        format_ = next;
        if (changed) {
            forgetKeyFrame();
            gst_rtsp_media_factory_set_launch(factory_, next.launch().c_str());
            if (!first) {
                // The clients' pipelines were made for the old codecs.
                say("the stream changed to " + format.describe() + ": clients must reconnect");
                dropFeeds();
                g_main_context_invoke(
                    context_,
                    [](gpointer self) -> gboolean {
                        static_cast<Server*>(self)->closeClients();
                        return G_SOURCE_REMOVE;
                    },
                    this);
            }
        }
        if (next.audio == RelayAudio::AacReencoded) {
            say(std::string(AudioCodecName(format.audioCodec)) + " audio is re-encoded to AAC (RTP carries G.711 " +
                "at 8000 Hz mono only)");
        }
        if (first) say("serving " + url() + ": " + format.describe());
    }

    void onPacket(MediaPacket&& packet) override {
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

private:
    struct Feed {
        GstRTSPMedia* media;  // a reference
        std::unique_ptr<ClientFeed> feed;
    };

    bool running() const { return running_; }  // under streamMutex_

    void say(const std::string& text) const {
        if (options_.onNotice) options_.onNotice(text);
    }

    void fanOut(MediaKind kind, std::vector<uint8_t>&& bytes, int64_t ptsUs, bool key, int64_t durationUs) {
        (kind == MediaKind::Video ? videoFrames_ : audioFrames_)++;
        GstBuffer* shared = WrapBytes(std::move(bytes));
        {
            std::lock_guard lock(feedsMutex_);
            lastPtsUs_ = std::max(lastPtsUs_, ptsUs);
            for (Feed& f : feeds_) f.feed->push(kind, shared, ptsUs, key, durationUs);
            if (kind == MediaKind::Video && key) gst_buffer_replace(&lastKey_, shared);
        }
        gst_buffer_unref(shared);
    }

    // A new format makes the kept key frame useless.
    void forgetKeyFrame() {
        std::lock_guard lock(feedsMutex_);
        gst_buffer_replace(&lastKey_, nullptr);
        lastPtsUs_ = 0;
    }

    void dropFeeds() {
        std::lock_guard lock(feedsMutex_);
        for (Feed& f : feeds_) {
            g_signal_handlers_disconnect_by_data(f.media, this);
            g_object_unref(f.media);
        }
        feeds_.clear();
    }

    void unmount() {
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
        gst_rtsp_mount_points_remove_factory(mounts, options_.path.c_str());
        g_object_unref(mounts);
    }

    void closeClients() {
        GList* kept = gst_rtsp_server_client_filter(
            server_, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
        g_list_free_full(kept, g_object_unref);
    }

    void release() {
        if (source_ != nullptr) {
            g_source_destroy(source_);
            g_source_unref(source_);
            source_ = nullptr;
        }
        if (factory_ != nullptr) g_object_unref(factory_);
        if (server_ != nullptr) g_object_unref(server_);
        if (loop_ != nullptr) g_main_loop_unref(loop_);
        if (context_ != nullptr) g_main_context_unref(context_);
        factory_ = nullptr;
        server_ = nullptr;
        loop_ = nullptr;
        context_ = nullptr;
    }

    static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self) {
        static_cast<Server*>(self)->configure(media);
    }

    void configure(GstRTSPMedia* media) {
        GstElement* pipeline = gst_rtsp_media_get_element(media);
        GstElement* video = gst_bin_get_by_name(GST_BIN(pipeline), "video");
        GstElement* audio = gst_bin_get_by_name(GST_BIN(pipeline), "audio");
        if (video != nullptr) ClientFeed::Configure(video);
        if (audio != nullptr) ClientFeed::Configure(audio);
        {
            std::lock_guard lock(feedsMutex_);
            auto feed = std::make_unique<ClientFeed>(video, audio, video != nullptr);
            // DESCRIBE is answered from what is known now, not at the next key frame.
            feed->prime(lastKey_, lastPtsUs_);
            feeds_.push_back(Feed{GST_RTSP_MEDIA(g_object_ref(media)), std::move(feed)});
        }
        g_signal_connect(media, "unprepared", G_CALLBACK(&Server::OnUnprepared), this);
        g_signal_connect(media, "new-state", G_CALLBACK(&Server::OnNewState), this);
        if (video != nullptr) gst_object_unref(video);
        if (audio != nullptr) gst_object_unref(audio);
        gst_object_unref(pipeline);
    }

    static void OnNewState(GstRTSPMedia* media, gint state, gpointer self) {
        if (state != GST_STATE_PLAYING) return;
        auto* s = static_cast<Server*>(self);
        std::lock_guard lock(s->feedsMutex_);
        for (Feed& f : s->feeds_) {
            if (f.media == media) f.feed->prime(s->lastKey_, s->lastPtsUs_);
        }
    }

    static void OnUnprepared(GstRTSPMedia* media, gpointer self) {
        auto* s = static_cast<Server*>(self);
        std::lock_guard lock(s->feedsMutex_);
        for (auto it = s->feeds_.begin(); it != s->feeds_.end(); ++it) {
            if (it->media != media) continue;
            g_signal_handlers_disconnect_by_data(media, s);
            g_object_unref(it->media);
            s->feeds_.erase(it);
            break;
        }
    }

    static void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer self) {
        auto* s = static_cast<Server*>(self);
        const int n = ++s->clients_;
        s->say("client " + ClientAddress(client) + " connected (" + std::to_string(n) + " open)");
        g_signal_connect(client, "closed", G_CALLBACK(&Server::OnClientClosed), self);
        g_signal_connect(client, "pre-describe-request", G_CALLBACK(&Server::OnPreDescribe), self);
    }

    static GstRTSPStatusCode OnPreDescribe(GstRTSPClient*, GstRTSPContext* ctx, gpointer self) {
        auto* s = static_cast<Server*>(self);
        std::string path = ctx != nullptr && ctx->uri != nullptr && ctx->uri->abspath ? ctx->uri->abspath : "";
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path != s->options_.path) return GST_RTSP_STS_OK;  // not ours: the mount points answer
        std::lock_guard lock(s->streamMutex_);
        if (s->format_) return GST_RTSP_STS_OK;
        s->say("client asked for " + s->options_.path + " before the device's stream was described: 503");
        return GST_RTSP_STS_SERVICE_UNAVAILABLE;
    }

    static void OnClientClosed(GstRTSPClient* client, gpointer self) {
        auto* s = static_cast<Server*>(self);
        const int n = --s->clients_;
        s->say("client " + ClientAddress(client) + " left (" + std::to_string(n) + " open)");
    }

    RtspRelayOptions options_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GstRTSPServer* server_ = nullptr;
    GstRTSPMediaFactory* factory_ = nullptr;
    GSource* source_ = nullptr;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> clients_{0};

    // The stream side: filter, format, transcoder, counts.
    mutable std::mutex streamMutex_;
    LiveStreamFilter filter_;
    std::optional<RelayFormat> format_;
    std::unique_ptr<AudioTranscoder> transcoder_;
    bool running_ = false;
    uint64_t videoFrames_ = 0;
    uint64_t audioFrames_ = 0;

    std::mutex feedsMutex_;
    std::vector<Feed> feeds_;
    GstBuffer* lastKey_ = nullptr;  // the latest video key frame, a reference
    int64_t lastPtsUs_ = 0;         // the latest timestamp fanned out
};

RtspRelay::RtspRelay(RtspRelayOptions options) : server_(std::make_unique<Server>(std::move(options))) {}
RtspRelay::~RtspRelay() = default;

bool RtspRelay::start(std::string& error) { return server_->start(error); }
void RtspRelay::stop() { server_->stop(); }
int RtspRelay::port() const { return server_->port(); }
std::string RtspRelay::url() const { return server_->url(); }
RtspRelayStatus RtspRelay::status() const { return server_->status(); }
void RtspRelay::onEvent(int32_t event) { server_->onEvent(event); }
void RtspRelay::onStreamInfo(const StreamInfo& info) { server_->onStreamInfo(info); }
void RtspRelay::onFrame(const FrameInfo& frame) { server_->onFrame(frame); }
void RtspRelay::onClosed() { server_->onClosed(); }

}  // namespace zevrin
