// RtspServer: one GStreamer RTSP server with any number of stream paths,
// each fed by one device stream (RelayPath). `zevrin-cli serve` runs one
// path (RtspRelay); the gateway runs one path per device.
//
// A path exists from addPath() on: until its stream is described a player
// gets "503 Service Unavailable", and after removePath() "404 Not Found".
// With `htdigestFile` every request needs HTTP digest credentials from that
// file (user:realm:HA1 lines, one realm); without it the server is open.
//
// Threads. start(), stop(), addPath() and removePath() on any one thread.
// The server runs a GLib main loop on a thread of its own; a path's feed
// calls (StreamConsumer) come from its stream's worker and never wait for
// a client (see RtspRelay). `onNotice` runs on the server's thread or on a
// feeding thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mux/stream_consumer.h"
#include "mux/stream_timeline.h"

namespace zevrin {

struct RtspServerOptions {
    std::string host = "127.0.0.1";                    // address to listen on
    int port = 8554;                                   // 0: a free port (see port())
    std::string htdigestFile;                          // empty: no authentication
    std::function<void(const std::string&)> onNotice;  // may be empty
};

struct RelayPathStatus {
    bool serving = false;      // the device's stream is described: players get it
    int clients = 0;           // RTSP sessions of this path
    uint64_t videoFrames = 0;  // handed to the clients' sources
    uint64_t audioFrames = 0;
    uint64_t startPictures = 0;
    uint64_t skippedFrames = 0;
};

// One served path: feed it the device stream's callbacks.
class RelayPath : public StreamConsumer {
public:
    virtual RelayPathStatus status() const = 0;
    virtual const std::string& url() const = 0;  // rtsp://host:port/path
};

class RtspServer {
public:
    explicit RtspServer(RtspServerOptions options);
    ~RtspServer();  // stop()
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Listens and starts the server thread. False with `error` set when the
    // address cannot be bound, the credentials file cannot be read, or
    // GStreamer lacks an element.
    bool start(std::string& error);
    // Closes every client and ends the server thread. Idempotent.
    void stop();
    int port() const;         // the port listened on, once started
    int connections() const;  // RTSP connections open

    // Serves `path` (starting with /) from now on; null with `error` set
    // when the path is taken or malformed. `onNotice` of the path's own
    // messages (clients in and out, its stream) may be empty.
    std::shared_ptr<RelayPath> addPath(const std::string& path, TimestampUnit unit,
                                       std::function<void(const std::string&)> onNotice, std::string& error);
    // Stops serving `path` and closes the sessions of its clients. The path's
    // object ignores feed calls from here on.
    void removePath(const std::string& path);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zevrin
