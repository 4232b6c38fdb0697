// The browsers of one device's path: every WHEP session fed from the
// device's single stream. Sessions whose peer connection ended are dropped
// on the next frame or request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "http_route.h"
#include "whep_session.h"
#include "zevrin/netsdk.h"

namespace zevrin::gateway {

class WhepPath {
public:
    // `say`: a line of the gateway's log about this device.
    WhepPath(std::string name, std::function<void(const std::string&)> say);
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

    const std::string name_;
    const std::function<void(const std::string&)> say_;
    std::mutex mutex_;  // sessions_, info_
    bool described_ = false;
    StreamInfo info_{};
    std::map<std::string, std::unique_ptr<WhepSession>> sessions_;
    uint64_t next_ = 0;
};

}  // namespace zevrin::gateway
