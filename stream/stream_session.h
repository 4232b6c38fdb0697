// The live stream session behind the opaque StreamSession handle. The worker
// thread alone touches everything but `flags` and the publication of
// `thread` while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "device_client/socket_transport.h"
#include "zevrin/netsdk.h"

namespace zevrin {
inline constexpr uint32_t kStreamRunning = 0x1;
// Set (with the running bit cleared) when StopPlay was called from one of the
// stream's own callbacks: the worker cannot be joined by itself, so it
// releases the stream when it ends, and it calls nobody back any more.
inline constexpr uint32_t kStreamReleaseOnExit = 0x2;
inline constexpr int32_t kSessionBufferSize = 2 * 1024 * 1024;  // 2,097,152
inline constexpr int32_t kDatagramBufferSize = 4096;
}  // namespace zevrin

struct StreamSession {
    std::atomic<uint32_t> flags{0};  // bit 0: running
    zevrin::Socket controlSocket = zevrin::kNoSocket;
    std::thread thread;  // the worker
    // `thread` is stored; the worker waits for it. A mutex and a condition
    // variable rather than std::atomic::wait: libstdc++ 12 loses that wake-up
    // where it has no futex (mingw-w64), and the worker then never starts.
    std::mutex publishMutex;
    std::condition_variable published;
    bool threadPublished = false;
    PlayRequest request{};
    zevrin::Socket udpSocket = zevrin::kNoSocket;
    int32_t udpPort = -1;
    std::unique_ptr<uint8_t[]> buffer;  // session buffer, kSessionBufferSize bytes
    int32_t capacity = 0;
    int32_t fill = 0;
    // UDP assembly, cleared at the start of every UDP connection.
    int32_t frameType = 0;
    uint32_t lastSequence = 0;
    uint64_t frameTimestamp = 0;
    // TCP start window and key-frame gate, kept for the life of the session.
    int32_t windowBase = 0;
    bool keyFrameSeen = false;
    FrameInfo startFrame{};
    NetSession* session = nullptr;
};

namespace zevrin {

// False once StopPlay was called from one of the stream's callbacks: from
// then on the worker makes no callback and raises no event.
inline bool MayCallBack(const StreamSession* stream) {
    return (stream->flags.load(std::memory_order_acquire) & kStreamReleaseOnExit) == 0;
}

}  // namespace zevrin
