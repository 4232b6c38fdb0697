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

// Set (with the running bit cleared) when StopPlay was called from one of the
// stream's own callbacks: the worker cannot be joined by itself, so it
// releases the stream when it ends.
inline constexpr uint32_t kStreamReleaseOnExit = 0x2;

inline bool IsRunning(const StreamSession* stream) {
    return (stream->flags.load(std::memory_order_acquire) & kStreamRunning) != 0;
}

// Body of the worker thread. Never throws.
void RunStreamWorker(StreamSession* stream) noexcept;

}  // namespace zevrin
