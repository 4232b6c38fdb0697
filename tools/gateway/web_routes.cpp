#include "web_routes.h"

namespace zevrin::gateway {

HttpReply WebRoute(WhepRoutes& whep, const HttpRequest& request) {
    if (request.path == "/" || request.path == "/index.html") {
        HttpReply r;
        if (request.method != "GET" && request.method != "HEAD") {
            r.status = 405;
            return r;
        }
        r.status = 200;
        r.contentType = "text/html; charset=utf-8";
        r.body = kWallPage;
        return r;
    }
    HttpReply r = whep.handle(request);
    if (WhepRoutes::IsWhepPath(request.path)) AddCorsHeaders(r, request.origin);
    return r;
}

}  // namespace zevrin::gateway
