// One device of the site: one stream from the device (the device client
// library reconnects it by itself), handed to its RTSP path, its rolling
// recording and its push, whichever are configured. Each device runs on its
// stream's own worker: a device that is down stalls no other.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "gateway_config.h"
#include "mux/stream_muxer.h"
#include "relay/rtsp_server.h"
#include "whep_path.h"
#include "zevrin/netsdk.h"

namespace zevrin::gateway {

// Unsupported: the device streams pictures of a size the TCP receiver does
// not pass on (`problem` says which, and that UDP passes it).
enum class DeviceState { Connecting, Streaming, Down, Unsupported };
const char* DeviceStateName(DeviceState state);

struct DeviceSnapshot {
    std::string name;
    std::string address;  // HOST:PORT
    std::string transport;
    DeviceState state = DeviceState::Connecting;
    std::string downReason;  // while down
    std::string problem;     // while unsupported
    bool described = false;  // `info` holds the stream's description
    StreamInfo info{};
    double frameRate = 0;  // video frames per second lately
    uint64_t videoFrames = 0;
    uint64_t reconnects = 0;  // streams started after the first
    bool serving = false;     // the RTSP path answers players (the stream is described)
    int rtspClients = 0;
    int whepSessions = 0;    // browsers watching over WebRTC
    bool recording = false;  // configured
    std::string recordingFile;
    uint64_t recordingBytes = 0;
    std::string recordingError;
    std::string push;  // configured URL; empty: none
    bool pushing = false;
    uint64_t pushBytes = 0;
    std::string pushError;
};

class GatewayDevice {
public:
    // `path`: the device's RTSP path (fed from here on).
    GatewayDevice(DeviceConfig config, RecordingConfig recording, std::shared_ptr<RelayPath> path);
    ~GatewayDevice();  // stop()
    GatewayDevice(const GatewayDevice&) = delete;
    GatewayDevice& operator=(const GatewayDevice&) = delete;

    // Starts the recording, the push and the stream; false with `error` set
    // when the stream cannot be started. A recording or push that cannot
    // start is logged and reported (snapshot) while the device is served.
    bool start(std::string& error);
    // Stops the stream (may take a few seconds while it connects), then
    // closes the recording and the push. Idempotent.
    void stop();

    // The device's browsers (WHEP); set before start().
    void setWhep(std::shared_ptr<WhepPath> whep) { whep_ = std::move(whep); }

    const DeviceConfig& config() const { return config_; }
    DeviceSnapshot snapshot() const;

private:
    static void OnEvent(NetSession*, int32_t event, void*, void* self);
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* self);
    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* self);
    static void OnClosed(NetSession*, StreamSession*, void* self);

    void event(NetSession* session, int32_t event);
    void info(const StreamInfo& info);
    void frame(const FrameInfo& frame);
    void say(const std::string& text) const;

    const DeviceConfig config_;
    const RecordingConfig recordingConfig_;
    std::shared_ptr<RelayPath> path_;
    std::shared_ptr<WhepPath> whep_;
    std::unique_ptr<StreamMuxer> recorder_;
    std::unique_ptr<StreamMuxer> pusher_;
    std::string setupError_;  // why the recording could not start
    bool netStarted_ = false;
    NetSession* session_ = nullptr;
    StreamSession* stream_ = nullptr;

    mutable std::mutex mutex_;
    DeviceState state_ = DeviceState::Connecting;
    std::string downReason_;
    std::string problem_;
    bool described_ = false;
    StreamInfo info_{};
    uint64_t videoFrames_ = 0;
    uint64_t starts_ = 0;
    std::deque<std::chrono::steady_clock::time_point> recentFrames_;  // the last two seconds' video
};

}  // namespace zevrin::gateway
