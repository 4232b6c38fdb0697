// Starting and stopping a live stream, and the exported functions over them.
#include <memory>
#include <new>
#include <thread>

#include "common/c_boundary.h"
#include "device_client/net_session.h"
#include "stream/stream_session.h"
#include "stream/stream_worker.h"

namespace zevrin {

namespace {

StreamSession* StartStream(NetSession* session, const PlayRequest* request) {
    if (session == nullptr || request == nullptr) {
        return nullptr;
    }
    if (request->transport != STREAM_TRANSPORT_TCP && request->transport != STREAM_TRANSPORT_UDP) {
        return nullptr;
    }
    std::unique_ptr<StreamSession> stream(new (std::nothrow) StreamSession());
    if (!stream) {
        return nullptr;
    }
    stream->request = *request;
    stream->session = session;
    stream->controlSocket = kNoSocket;
    stream->udpSocket = kNoSocket;
    stream->buffer.reset(new (std::nothrow) uint8_t[kSessionBufferSize]);
    if (!stream->buffer) {
        return nullptr;
    }
    stream->capacity = kSessionBufferSize;
    stream->fill = 0;
    stream->windowBase = 0;
    stream->keyFrameSeen = false;
    stream->flags.store(kStreamRunning, std::memory_order_release);
    try {
        stream->thread = std::thread(RunStreamWorker, stream.get());
    } catch (...) {
        return nullptr;
    }
    // The worker makes its first callback only after this: a callback that
    // stops the stream then finds the handle it must detach.
    {
        // Notified under the lock: once it is released the worker may run,
        // and a stop from its callback may free the stream.
        std::lock_guard lock(stream->publishMutex);
        stream->threadPublished = true;
        stream->published.notify_one();
    }
    return stream.release();
}

void StopStream(NetSession* session, StreamSession* stream) {
    if (session == nullptr || stream == nullptr) {
        return;
    }
    if (stream->thread.get_id() == std::this_thread::get_id()) {
        // From one of the stream's own callbacks: waiting here would wait
        // for ourselves. The worker ends after the step under way, calls
        // nobody back any more and releases the stream; the session waits
        // for it before it is freed.
        if (MayCallBack(stream)) {
            stream->session->finishingWorkers.Add();
            stream->flags.store(kStreamReleaseOnExit, std::memory_order_release);
        }
        return;
    }
    std::unique_ptr<StreamSession> owned(stream);
    owned->flags.fetch_and(~kStreamRunning, std::memory_order_acq_rel);
    if (owned->thread.joinable()) {
        owned->thread.join();
    }
    owned->buffer.reset();
    CloseSocket(owned->controlSocket);
    CloseSocket(owned->udpSocket);
}

}  // namespace

}  // namespace zevrin

extern "C" {

ZEVRIN_NETSDK_API StreamSession* HDMI_NETSDK_StartPlay(NetSession* session, const PlayRequest* request) {
    return zevrin::wrap(nullptr, [&] { return zevrin::StartStream(session, request); });
}

// A join() that throws leaves nothing we could safely release: the guard
// swallows it.
ZEVRIN_NETSDK_API void HDMI_NETSDK_StopPlay(NetSession* session, StreamSession* stream) {
    zevrin::wrap([&] { zevrin::StopStream(session, stream); });
}

}  // extern "C"
