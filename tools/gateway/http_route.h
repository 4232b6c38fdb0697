// A request to the gateway's HTTP side outside its fixed API paths, and the
// reply to it: how the HTTP server hands those to the WHEP endpoints and the
// web page without knowing them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zevrin::gateway {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string origin;  // the Origin header, empty without one
    std::string body;
};

struct HttpReply {
    unsigned status = 404;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using HttpRoute = std::function<HttpReply(const HttpRequest&)>;

}  // namespace zevrin::gateway
