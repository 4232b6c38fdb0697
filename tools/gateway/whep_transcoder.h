// A device's HEVC re-encoded as H.264 for the browsers of its path
// (`transcode: h264`): one per path, shared by all of its WHEP sessions,
// running from the first session to the last. HEVC is decoded (libde265)
// and encoded with x264 at the device's size, tuned for latency
// (zerolatency, ultrafast: no B-frames, no look-ahead).
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

#include "gst_owner.h"
#include "zevrin/netsdk.h"

namespace zevrin::gateway {

struct TranscodeSettings {
    int keyInterval = 50;  // pictures between key frames
    int kbps = 4000;
};

class WhepTranscoder {
public:
    // `onFrame` gets every H.264 access unit (Annex B, parameter sets before
    // every key frame) on the transcoder's own thread.
    using FrameSink = std::function<void(const FrameInfo&)>;

    // Starts the pipeline; false with `error` set when it cannot (a plugin missing).
    bool start(const TranscodeSettings& settings, FrameSink onFrame, std::string& error);
    ~WhepTranscoder();  // stops the pipeline; no onFrame after it returns

    // A video frame of the device (HEVC); the pictures before the first key
    // frame are left out. Never blocks: a transcoder behind drops the oldest.
    void push(const FrameInfo& frame);
    // The next picture out is a key frame (a session is waiting for one).
    void requestKeyFrame();

private:
    static GstFlowReturn OnSample(GstElement* sink, void* self);

    FrameSink onFrame_;
    GstOwner<GstElement> pipeline_;
    GstOwner<GstElement> source_;
    GstOwner<GstElement> encoder_;
    bool started_ = false;  // a key frame went in
};

}  // namespace zevrin::gateway
