/*
 * Waits for X server answers up to a deadline without blocking inside XCB. AwaitReply polls the
 * connection; AwaitServer makes one round trip to learn that all earlier requests were handled;
 * CheckRequest takes a checked request's error after that round trip.
 */
#include "player/x11_reply_wait.h"

#include <poll.h>

#include <algorithm>

namespace zevrin {
namespace {

// Another thread may read the connection meanwhile and queue our answer
// without our poll seeing the bytes: look again at least this often.
constexpr std::chrono::milliseconds kLookAgain{10};

}  // namespace

XReply AwaitReply(xcb_connection_t* connection, unsigned int sequence, std::chrono::steady_clock::time_point deadline) {
    // Requests still in XCB's buffer never reach the server, so their answers would never come.
    xcb_flush(connection);
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            return {XAnswer::Answered, XcbReply<void>(reply), XcbReply<xcb_generic_error_t>(error)};
        }
        if (xcb_connection_has_error(connection)) return {XAnswer::ConnectionLost, nullptr, nullptr};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {XAnswer::TimedOut, nullptr, nullptr};
        pollfd readable{fd, POLLIN, 0};
        // left is truncated to whole milliseconds, so adding one keeps the poll from ending just
        // before the deadline; for example, 5.7 ms left waits 6.
        poll(&readable, 1, static_cast<int>(std::min(left, kLookAgain).count()) + 1);
    }
}

XAnswer AwaitServer(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline) {
    // The server handles requests in order, so the reply to this small request arrives after the
    // outcome of every earlier request.
    return AwaitReply(connection, xcb_get_input_focus(connection).sequence, deadline).answer;
}

XcbReply<xcb_generic_error_t> CheckRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie,
                                           std::chrono::steady_clock::time_point deadline, XAnswer* answer) {
    *answer = AwaitServer(connection, deadline);
    if (*answer != XAnswer::Answered) return nullptr;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    xcb_poll_for_reply(connection, cookie.sequence, &reply, &error);
    const XcbReply<void> none(reply);  // a void request has no reply
    return XcbReply<xcb_generic_error_t>(error);
}

}  // namespace zevrin
