// The WHEP endpoints of every device path, as HTTP routes:
//   POST   /NAME/whep        (application/sdp offer) -> 201, answer, Location
//   DELETE /NAME/whep/ID     ends that session
//   OPTIONS on either        CORS preflight
// CORS headers go on every reply so that pages served elsewhere can play.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "http_route.h"
#include "whep_path.h"

namespace zevrin::gateway {

class WhepRoutes {
public:
    void add(const std::string& name, std::shared_ptr<WhepPath> path);
    void remove(const std::string& name);  // its sessions close
    // The reply to `request` (404 for a path that is no WHEP endpoint); no CORS headers.
    HttpReply handle(const HttpRequest& request);
    static bool IsWhepPath(const std::string& path);

private:
    std::shared_ptr<WhepPath> find(const std::string& name);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<WhepPath>> paths_;
};

// The CORS headers of a reply to a request from `origin` (may be empty).
void AddCorsHeaders(HttpReply& reply, const std::string& origin);

}  // namespace zevrin::gateway
