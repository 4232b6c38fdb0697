// Everything the gateway's HTTP side serves besides its API: the WHEP
// endpoints (with CORS headers) and the device wall page at "/".
#pragma once

#include "http_route.h"
#include "whep_routes.h"

namespace zevrin::gateway {

HttpReply WebRoute(WhepRoutes& whep, const HttpRequest& request);

// The page's HTML (built into the program from web/index.html).
extern const char* const kWallPage;

}  // namespace zevrin::gateway
