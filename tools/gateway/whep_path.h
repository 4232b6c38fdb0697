// The browsers of one device's path: every WHEP session fed from the
// device's single stream. Sessions whose peer connection ended are dropped
// on the next frame or request. A device sending HEVC is refused, or with
// `transcode: h264` re-encoded once for all of its sessions (WhepTranscoder).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "http_route.h"
#include "video_rate.h"
#include "whep_session.h"
#include "whep_transcoder.h"
#include "zevrin/netsdk.h"

namespace zevrin::gateway {

class WhepPath {
public:
    // `say`: a line of the gateway's log about this device. `transcodeHevc`:
    // HEVC is re-encoded as H.264 for browsers instead of refused.
    WhepPath(std::string name, bool transcodeHevc, std::function<void(const std::string&)> say);
    ~WhepPath();  // closes every session

    // The device's stream (GatewayDevice's callbacks).
    void onStreamInfo(const StreamInfo& info);
    void onFrame(const FrameInfo& frame);

    // POST of an offer: 201 with the answer and the session's Location, or
    // an error reply (HEVC device, no stream yet, offer without H.264).
    HttpReply open(const std::string& offerSdp, const std::string& locationBase);
    // DELETE of a session: 200, or 404 when it is unknown.
    HttpReply close(const std::string& id);
    void closeAll();
    int sessions();

private:
    std::map<std::string, std::unique_ptr<WhepSession>> takeEnded();
    // The H.264 of the transcoder, for every session.
    void onTranscoded(const FrameInfo& frame);
    // A browser lost a picture (PLI, FIR): the transcoder's next is a key frame.
    void onKeyFrameWanted();
    // Starts the transcoder if there is none (mutex_ held); false with `error`.
    bool startTranscoder(std::string& error);
    // The transcoder, taken out once no session needs it (mutex_ held); it
    // is destroyed by the caller without the lock, as its thread may wait for it.
    std::unique_ptr<WhepTranscoder> idleTranscoder();

    const std::string name_;
    const bool transcodeHevc_;
    const std::function<void(const std::string&)> say_;
    std::mutex mutex_;  // sessions_, info_
    bool described_ = false;
    StreamInfo info_{};
    std::map<std::string, std::unique_ptr<WhepSession>> sessions_;
    uint64_t next_ = 0;
    int opening_ = 0;  // offers being answered: their transcoder must stay
    VideoRate rate_;   // what the device sends, for the transcoder to match
    std::unique_ptr<WhepTranscoder> transcoder_;
    bool keyFrameAsked_ = false;  // of the transcoder, for a waiting session
};

}  // namespace zevrin::gateway
