/*
 * Routes WHEP requests to registered WhepPath objects by device name. handle splits the URL into a
 * name and an optional session id, answers OPTIONS preflights without a lookup, then sends POSTed
 * offers to open and DELETEs to close on the path found under mutex_. add, remove and find share
 * paths_ under that one mutex. CORS headers come only from AddCorsHeaders, which handle never
 * calls.
 */
#include "whep_routes.h"

namespace zevrin::gateway {
namespace {
// The body always gets a trailing newline: Plain(404, "not found") gives "not found\n".
HttpReply Plain(unsigned status, const std::string& text) {
    HttpReply r;
    r.status = status;
    r.body = text + "\n";
    return r;
}

// "/NAME/whep" or "/NAME/whep/ID" split into NAME and ID; false otherwise.
bool Split(const std::string& path, std::string& name, std::string& id) {
    // Example: "/cam1/whep/abc" has its second slash at 5, so name is "cam1", rest is "/whep/abc"
    // and substr(6) skips "/whep/" to give "abc". "/cam1/whep/", "/cam1/whep/a/b" and "//whep" are
    // all rejected.
    if (path.size() < 2 || path[0] != '/') return false;
    const size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return false;
    name = path.substr(1, slash - 1);
    const std::string rest = path.substr(slash);
    if (rest == "/whep") {
        id.clear();
        return !name.empty();
    }
    if (rest.rfind("/whep/", 0) != 0) return false;
    id = rest.substr(6);
    return !name.empty() && !id.empty() && id.find('/') == std::string::npos;
}
}  // namespace

void AddCorsHeaders(HttpReply& reply, const std::string& origin) {
    // An origin is echoed (with credentials allowed) so that a page sending
    // digest credentials is let through; without one any origin may read.
    reply.headers.emplace_back("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
    if (!origin.empty()) {
        reply.headers.emplace_back("Access-Control-Allow-Credentials", "true");
        reply.headers.emplace_back("Vary", "Origin");
    }
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Authorization");
    reply.headers.emplace_back("Access-Control-Expose-Headers", "Location");
}

bool WhepRoutes::IsWhepPath(const std::string& path) {
    std::string name, id;
    return Split(path, name, id);
}

void WhepRoutes::add(const std::string& name, std::shared_ptr<WhepPath> path) {
    std::lock_guard lock(mutex_);
    // An entry already under this name is replaced without closeAll on it.
    paths_[name] = std::move(path);
}

void WhepRoutes::remove(const std::string& name) {
    std::shared_ptr<WhepPath> path;
    {
        std::lock_guard lock(mutex_);
        auto it = paths_.find(name);
        if (it == paths_.end()) return;
        path = std::move(it->second);
        paths_.erase(it);
    }
    // This runs after the lock is released, so handle and find are not held up while sessions
    // close; the local shared_ptr keeps the path alive until then. An unknown name is ignored.
    path->closeAll();
}

std::shared_ptr<WhepPath> WhepRoutes::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(name);
    // A copy of the shared_ptr is returned, so the caller can keep using a path that remove takes
    // out meanwhile.
    return it == paths_.end() ? nullptr : it->second;
}

HttpReply WhepRoutes::handle(const HttpRequest& request) {
    std::string name, id;
    if (!Split(request.path, name, id)) return Plain(404, "not found");
    // Preflights are answered before the device lookup, so they succeed even for an unknown name;
    // Accept-Post goes only on the collection URL.
    if (request.method == "OPTIONS") {
        HttpReply r;
        r.status = 204;
        r.contentType.clear();
        if (id.empty()) r.headers.emplace_back("Accept-Post", "application/sdp");
        return r;
    }
    auto path = find(name);
    if (!path) return Plain(404, "no device named " + name);
    if (id.empty()) {
        if (request.method != "POST") return Plain(405, "POST an SDP offer here");
        // This is a prefix test, so a type with parameters such as "application/sdp;
        // charset=utf-8" passes.
        if (request.contentType.rfind("application/sdp", 0) != 0) {
            return Plain(415, "the offer must be sent as application/sdp");
        }
        return path->open(request.body, "/" + name + "/whep");
    }
    // A URL with a session id accepts only DELETE, so GET and POST there get 405.
    if (request.method != "DELETE") return Plain(405, "DELETE ends this session");
    return path->close(id);
}

}  // namespace zevrin::gateway
