/*
 * Wraps an RtspServer with the single path named in the options. start checks the path, starts the
 * server and adds the path. The StreamConsumer calls are passed to that path once it exists.
 * status combines the path's figures with the server-wide connection count.
 */
#include "relay/rtsp_relay.h"

namespace zevrin {

RtspRelay::RtspRelay(RtspRelayOptions options) : options_(std::move(options)) {
    RtspServerOptions server;
    server.host = options_.host;
    server.port = options_.port;
    server.onNotice = options_.onNotice;
    server_ = std::make_unique<RtspServer>(server);
}

RtspRelay::~RtspRelay() { stop(); }

bool RtspRelay::start(std::string& error) {
    if (path_) {
        error = "the server runs already";
        return false;
    }
    // Only the leading slash is checked here; addPath refuses the rest, such as "/" or a trailing
    // slash.
    if (options_.path.empty() || options_.path[0] != '/') {
        error = "the path must start with /";
        return false;
    }
    if (!server_->start(error)) return false;
    path_ = server_->addPath(options_.path, options_.timestampUnit, options_.onNotice, error);
    if (!path_) {
        // The server is stopped again, so a failed start leaves no server thread running.
        server_->stop();
        return false;
    }
    return true;
}

void RtspRelay::stop() { server_->stop(); }

int RtspRelay::port() const { return server_->port(); }

std::string RtspRelay::url() const { return "rtsp://" + options_.host + ":" + std::to_string(port()) + options_.path; }

RtspRelayStatus RtspRelay::status() const {
    RtspRelayStatus s = path_ ? path_->status() : RtspRelayStatus{};
    s.clients = server_->connections();
    return s;
}

void RtspRelay::onEvent(int32_t event) {
    if (path_) path_->onEvent(event);
}
void RtspRelay::onStreamInfo(const StreamInfo& info) {
    if (path_) path_->onStreamInfo(info);
}
void RtspRelay::onFrame(const FrameInfo& frame) {
    if (path_) path_->onFrame(frame);
}
void RtspRelay::onClosed() {
    if (path_) path_->onClosed();
}

}  // namespace zevrin
