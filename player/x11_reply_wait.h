// Waiting for the X server's answers with a bound: a server that stops
// answering (stopped, hung, a relay that stalls) must not hold a thread of
// ours for good, so that closing a player always finishes.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <chrono>
#include <cstdlib>

namespace zevrin {

// How long any answer from the X server is waited for.
inline constexpr std::chrono::milliseconds kXReplyWait{1000};

enum class XAnswer { Answered, TimedOut, ConnectionLost };

// Waits until the reply or error for request `sequence` has arrived or
// `deadline` passes. When answered, `*reply` (may be null: an error, or a
// request without a reply) and `*error` (may be null) belong to the caller.
XAnswer AwaitReply(xcb_connection_t* connection, unsigned int sequence,
                   std::chrono::steady_clock::time_point deadline, void** reply, xcb_generic_error_t** error);

// Makes sure the server has handled every request sent so far (a round trip),
// waiting until `deadline` at most. After Answered, the outcome of every
// earlier checked request can be taken without waiting.
XAnswer AwaitServer(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline);

// The error of checked request `cookie`, or null when it succeeded; with
// `*answer` saying whether the server answered in time (errors of requests it
// did not answer are unknown, and null).
xcb_generic_error_t* CheckRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie,
                                  std::chrono::steady_clock::time_point deadline, XAnswer* answer);

// The reply to `cookie` (any xcb request cookie), or null when the request
// failed, the server did not answer before `deadline` or the connection is
// lost. The caller frees it.
template <typename Reply, typename Cookie>
Reply* AwaitReplyTo(xcb_connection_t* connection, Cookie cookie, std::chrono::steady_clock::time_point deadline) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (AwaitReply(connection, cookie.sequence, deadline, &reply, &error) != XAnswer::Answered) return nullptr;
    std::free(error);
    return static_cast<Reply*>(reply);
}

}  // namespace zevrin
