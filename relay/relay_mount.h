// One path of the RTSP server: the media factory of its clients and the
// device stream that feeds them. Each client gets a media of its own,
// appsrc -> parser -> RTP payloader per track (RelayFormat), primed with
// the latest key frame (ClientFeed); every frame is wrapped in one buffer
// and queued to every client's sources without waiting.
//
// Threads: feed calls on the stream's worker; the factory's and media's
// signals on the server's thread; both under the mount's own locks.
#pragma once

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mux/audio_transcoder.h"
#include "mux/live_stream_filter.h"
#include "relay/client_feed.h"
#include "relay/relay_format.h"
#include "relay/rtsp_server.h"

namespace zevrin {

class RelayMount : public RelayPath, private CleanStreamSink {
public:
    // `closeSessions` closes the clients' sessions of the given medias (on the
    // server's thread; it takes a reference of each).
    using CloseSessions = std::function<void(std::vector<GstRTSPMedia*>)>;

    RelayMount(std::string path, std::string url, TimestampUnit unit, std::function<void(const std::string&)> notice,
               CloseSessions closeSessions);
    ~RelayMount() override;
    RelayMount(const RelayMount&) = delete;
    RelayMount& operator=(const RelayMount&) = delete;

    GstRTSPMediaFactory* factory() const { return factory_; }
    const std::string& path() const { return path_; }
    // Whether the stream is described (players can be answered).
    bool described() const;
    // Feed calls are ignored from here on; the medias of the clients are let
    // go and their sessions closed.
    void retire();

    RelayPathStatus status() const override;
    const std::string& url() const override { return url_; }
    void onEvent(int32_t event) override;
    void onStreamInfo(const StreamInfo& info) override;
    void onFrame(const FrameInfo& frame) override;
    void onClosed() override;

private:
    struct Feed {
        GstRTSPMedia* media;  // a reference
        std::unique_ptr<ClientFeed> feed;
    };

    void onFormat(const StreamFormat& format) override;
    void onPacket(MediaPacket&& packet) override;
    void say(const std::string& text) const;
    void fanOut(MediaKind kind, std::vector<uint8_t>&& bytes, int64_t ptsUs, bool key, int64_t durationUs);
    void forgetKeyFrame();
    // The medias let go, for closeSessions_.
    std::vector<GstRTSPMedia*> dropFeeds();
    void configure(GstRTSPMedia* media);

    static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self);
    static void OnNewState(GstRTSPMedia* media, gint state, gpointer self);
    static void OnUnprepared(GstRTSPMedia* media, gpointer self);

    const std::string path_;
    const std::string url_;
    std::function<void(const std::string&)> notice_;
    CloseSessions closeSessions_;
    GstRTSPMediaFactory* factory_ = nullptr;

    // The stream side: filter, format, transcoder, counts.
    mutable std::mutex streamMutex_;
    LiveStreamFilter filter_;
    std::optional<RelayFormat> format_;
    std::unique_ptr<AudioTranscoder> transcoder_;
    bool running_ = true;
    uint64_t videoFrames_ = 0;
    uint64_t audioFrames_ = 0;

    mutable std::mutex feedsMutex_;
    std::vector<Feed> feeds_;
    GstBuffer* lastKey_ = nullptr;  // the latest video key frame, a reference
    int64_t lastPtsUs_ = 0;         // the latest timestamp fanned out
};

}  // namespace zevrin
