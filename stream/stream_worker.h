// The stream worker: connects, asks for the stream, receives it and
// reconnects until the running bit is cleared.
#pragma once

#include <cstdint>

#include "stream/stream_session.h"

namespace zevrin {

inline constexpr int32_t kStreamConnectTimeoutMs = 3000;
inline constexpr int32_t kPauseAfterConnectFailureMs = 3000;
inline constexpr int32_t kPauseAfterRefusalMs = 1000;
inline constexpr int kDataSocketReceiveBuffer = 131072;

inline bool IsRunning(const StreamSession* stream) {
    return (stream->flags.load(std::memory_order_acquire) & kStreamRunning) != 0;
}

// Body of the worker thread. Waits until StartPlay has stored the thread
// handle, so a callback that stops the stream finds it. Never throws.
void RunStreamWorker(StreamSession* stream) noexcept;

}  // namespace zevrin
