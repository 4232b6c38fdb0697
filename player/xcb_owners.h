// Owners for what XCB hands over: replies, errors and events (malloc'd, the
// caller frees them) and connections.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zevrin {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// A reply, error or event from XCB; T is e.g. xcb_get_geometry_reply_t.
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// A connection from xcb_connect; never null, even when it failed
// (xcb_connection_has_error says so), and disconnected all the same.
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

}  // namespace zevrin
