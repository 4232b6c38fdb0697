// RtspRelay: an RTSP server that hands one device stream to any number of
// standard players (VLC, ffplay, OBS, recorders), over RTP on UDP or
// interleaved in the RTSP connection (TCP).
//
// One RtspServer with one path (see rtsp_server.h): each client gets a
// media of its own, appsrc -> parser -> RTP payloader per track, fed from the one
// device stream. Video goes out as the device encoded it (H.264 or HEVC);
// audio as AAC, as PCMU/PCMA when it is 8 kHz mono G.711, else G.711
// re-encoded to AAC. A client starts at the next key frame. The TCP
// receiver's start pictures and frames damaged by a UDP loss are left out;
// a reconnection of the device stream is bridged, so clients stay. A new
// codec or audio format closes the clients' sessions (players reconnect and
// get the new description); a new resolution does not.
//
// The stream path exists from start(); until the stream's first description
// is known, clients get "503 Service Unavailable".
//
// Threads. start() and stop() on any one thread. The server runs a GLib main
// loop on a thread of its own. The feed calls (StreamConsumer) are made
// from the stream's worker; they filter the frame, wrap it in one buffer and
// queue it to every client's sources without waiting (a client that cannot
// keep up loses frames, never delays the others). `onNotice` runs on the
// server's thread or on the feeding thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mux/stream_consumer.h"
#include "mux/stream_timeline.h"
#include "relay/rtsp_server.h"

namespace zevrin {

struct RtspRelayOptions {
    std::string host = "127.0.0.1";  // address to listen on
    int port = 8554;                 // 0: a free port (see port())
    std::string path = "/live";
    TimestampUnit timestampUnit = TimestampUnit::Detect;
    std::function<void(const std::string&)> onNotice;  // may be empty
};

// The path's status, with `clients` counting the server's RTSP connections
// open (its one path's players, and those asking for other paths).
using RtspRelayStatus = RelayPathStatus;

class RtspRelay : public StreamConsumer {
public:
    explicit RtspRelay(RtspRelayOptions options);
    ~RtspRelay() override;  // stop()
    RtspRelay(const RtspRelay&) = delete;
    RtspRelay& operator=(const RtspRelay&) = delete;

    // Listens and starts the server thread. False with `error` set when the
    // address cannot be bound or GStreamer lacks an element.
    bool start(std::string& error);
    // Closes every client and ends the server thread. Idempotent.
    void stop();
    int port() const;         // the port listened on, once started
    std::string url() const;  // rtsp://host:port/path
    RtspRelayStatus status() const;

    void onEvent(int32_t event) override;
    void onStreamInfo(const StreamInfo& info) override;
    void onFrame(const FrameInfo& frame) override;
    void onClosed() override;

private:
    RtspRelayOptions options_;
    std::unique_ptr<RtspServer> server_;
    std::shared_ptr<RelayPath> path_;
};

}  // namespace zevrin
