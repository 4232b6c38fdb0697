// Waiting for the X server's answers with a bound: a server that stops
// answering (stopped, hung, a relay that stalls) must not hold a thread of
// ours for good, so that closing a player always finishes.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <chrono>

#include "player/xcb_owners.h"

namespace zevrin {

// How long any answer from the X server is waited for.
inline constexpr std::chrono::milliseconds kXReplyWait{1000};

enum class XAnswer { Answered, TimedOut, ConnectionLost };

// The answer to one request.
struct XReply {
    XAnswer answer = XAnswer::TimedOut;
    // When answered: the reply (null for an error, or a request without a
    // reply) and the error (null when it succeeded).
    XcbReply<void> reply;
    XcbReply<xcb_generic_error_t> error;
};

// Waits until the reply or error for request `sequence` has arrived or
// `deadline` passes.
XReply AwaitReply(xcb_connection_t* connection, unsigned int sequence, std::chrono::steady_clock::time_point deadline);

// Makes sure the server has handled every request sent so far (a round trip),
// waiting until `deadline` at most. After Answered, the outcome of every
// earlier checked request can be taken without waiting.
XAnswer AwaitServer(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline);

// The error of checked request `cookie`, or null when it succeeded; with
// `*answer` saying whether the server answered in time (errors of requests it
// did not answer are unknown, and null).
XcbReply<xcb_generic_error_t> CheckRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie,
                                           std::chrono::steady_clock::time_point deadline, XAnswer* answer);

// The reply to `cookie` (any xcb request cookie), or null when the request
// failed, the server did not answer before `deadline` or the connection is
// lost.
template <typename Reply, typename Cookie>
XcbReply<Reply> AwaitReplyTo(xcb_connection_t* connection, Cookie cookie,
                             std::chrono::steady_clock::time_point deadline) {
    XReply answer = AwaitReply(connection, cookie.sequence, deadline);
    if (answer.answer != XAnswer::Answered) return nullptr;
    return XcbReply<Reply>(static_cast<Reply*>(answer.reply.release()));
}

}  // namespace zevrin
