// The sources of one RTSP media, i.e. of one client: it starts at the next
// key frame and stamps buffers on that media's own running time. Before
// that, the latest key frame primes it: the media's description (DESCRIBE)
// needs the parameter sets in it, and the client shows a picture at once
// instead of waiting for the device's next key frame.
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
    // before the feed's first key frame (first audio frame without video),
    // and no video from a primed feed before its first key frame. Never
    // blocks: the sources drop what their queue cannot take.
    void push(MediaKind kind, GstBuffer* shared, int64_t ptsUs, bool key, int64_t durationUs);
    // Starts the feed's clock at nowUs (the device's latest timestamp) with a
    // copy of the latest key frame, and lets sound through from then on; the
    // video goes on at the next key frame, so no picture after this one
    // misses its reference. Again when the client starts playing: what the
    // media made while it was being prepared never reaches the client.
    // Nothing once the video has started.
    void prime(GstBuffer* key, int64_t nowUs);
    bool started() const { return started_; }

    // Queue limits of each source.
    static void Configure(GstElement* source);

private:
    void startClock(GstElement* source, int64_t ptsUs);

    GstElement* video_;
    GstElement* audio_;
    bool hasVideo_;
    bool started_ = false;       // the clock runs: startUs_ is stamped startRunning_
    bool videoStarted_ = false;  // a key frame went out after the clock started
    int64_t startUs_ = 0;
    GstClockTime startRunning_ = 0;
};

}  // namespace zevrin
