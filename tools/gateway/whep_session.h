// One browser watching a device over WebRTC: its own webrtcbin pipeline fed
// from the device's stream. Frames wait for the peer connection and then
// for the device's next key frame (no burst of old pictures; sound starts
// with it); a browser that stalls falls behind a bounded queue and starts
// again at a key frame.
#pragma once

#include <gst/gst.h>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "mux/stream_format.h"
#include "whep_audio.h"
#include "whep_offer.h"
#include "zevrin/netsdk.h"

namespace zevrin::gateway {

class WhepSession {
public:
    WhepSession(std::string id, std::function<void(const std::string&)> say);
    ~WhepSession();  // ends the pipeline
    WhepSession(const WhepSession&) = delete;
    WhepSession& operator=(const WhepSession&) = delete;

    // Builds the pipeline for `offer` and answers it once ICE gathering is
    // complete (no trickle); false with `error` set on failure or timeout.
    bool answer(const std::string& offerSdp, const WhepOffer& offer, const WhepAudio& audio,
                std::chrono::milliseconds timeout, std::string& answerSdp, std::string& error);
    // A frame of the device; never blocks.
    void push(const FrameInfo& frame);
    // Called (on a streaming thread) when the browser asks for a key frame
    // (PLI, FIR); set before answer(). Only a transcoded path can give one.
    void onKeyFrameWanted(std::function<void()> wanted) { keyFrameWanted_ = std::move(wanted); }
    // Ends it from outside (the device changed to a codec it cannot carry).
    void end(const std::string& why);
    // The peer connection failed or closed, the browser went silent, the pipeline failed, or end().
    bool ended() const { return ended_; }
    const std::string& id() const { return id_; }
    // Connected and waiting for a key frame to start (called where push() is).
    bool waitingForKeyFrame() const { return connected_ && !ended_ && !started_; }

private:
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, void* self);
    static GstPadProbeReturn OnReceived(GstPad*, GstPadProbeInfo*, void* self);
    static GstPadProbeReturn OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, void* self);
    void listenForPeer();
    static void OnGathering(GstElement* webrtc, void*, void* self);
    static void OnConnection(GstElement* webrtc, void*, void* self);

    const std::string id_;
    const std::function<void(const std::string&)> say_;
    std::function<void()> keyFrameWanted_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* audioSource_ = nullptr;  // none without sound
    std::mutex mutex_;
    std::condition_variable gathered_;
    bool gatheringDone_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<bool> ended_{false};
    // When the browser last sent anything (RTCP, at least every few seconds
    // while it plays); ns of the steady clock.
    std::atomic<int64_t> heardAt_{0};
    bool started_ = false;  // a key frame went out since connecting (or since a drop)
    std::chrono::steady_clock::time_point answeredAt_;
};

}  // namespace zevrin::gateway
