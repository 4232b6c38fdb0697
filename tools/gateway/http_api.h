// The gateway's HTTP side (libsoup 3): GET /metrics (Prometheus text) and
// GET /api/devices (JSON), a device's own paths (/api/devices/NAME/...) to a
// route run off the server's thread, any other path to a route of the
// caller's, with HTTP digest authentication when an
// htdigest file is given (the same file as RTSP's). Runs a GLib main loop on
// a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http_route.h"

namespace zevrin::gateway {

struct HttpApiOptions {
    std::string host = "127.0.0.1";
    int port = 8880;                       // 0: a free port
    std::string htdigestFile;              // empty: no authentication
    std::function<std::string()> metrics;  // the body of /metrics
    std::function<std::string()> devices;  // the body of /api/devices
    HttpRoute other;                       // any other path (WHEP, the page); unset: 404
    // Paths under /api/devices/ (a device's settings): they wait for the
    // device, so each runs on a thread of its own while its request is
    // paused; the server's thread goes on serving. Unset: 404.
    HttpRoute deviceRoute;
};

class HttpApi {
public:
    explicit HttpApi(HttpApiOptions options);
    ~HttpApi();  // stop()
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

    // Listens; false with `error` set when the address cannot be bound or the
    // credentials cannot be read.
    bool start(std::string& error);
    void stop();
    int port() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zevrin::gateway
