// The sources of one RTSP media, i.e. of one client: it starts at the next
// key frame and stamps buffers on that media's own running time.
#pragma once

#include <gst/gst.h>

#include <cstdint>

#include "mux/media_packet.h"

namespace zevrin {

class ClientFeed {
public:
    // Takes a reference to each source (either may be null).
    ClientFeed(GstElement* video, GstElement* audio, bool hasVideo);
    ~ClientFeed();
    ClientFeed(const ClientFeed&) = delete;
    ClientFeed& operator=(const ClientFeed&) = delete;

    // Pushes a shallow copy of `shared`, stamped for this media; nothing
    // before the feed's first key frame (first audio frame without video).
    // Never blocks: the sources drop what their queue cannot take.
    void push(MediaKind kind, GstBuffer* shared, int64_t ptsUs, bool key, int64_t durationUs);
    bool started() const { return started_; }

    // Queue limits of each source.
    static void Configure(GstElement* source);

private:
    GstElement* video_;
    GstElement* audio_;
    bool hasVideo_;
    bool started_ = false;
    int64_t startUs_ = 0;
    GstClockTime startRunning_ = 0;
};

}  // namespace zevrin
