#include "stream/stream_worker.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "device_client/net_session.h"
#include "stream/play_handshake.h"
#include "stream/receive_loops.h"

namespace zevrin {

namespace {

// What the worker keeps for itself across connections.
struct WorkerState {
    UdpPortPicker ports;
    DatagramBuffer datagrams;
};

// Raises a stream event unless the stream was stopped from a callback.
void RaiseStreamEvent(StreamSession* stream, int32_t event) {
    if (MayCallBack(stream)) {
        RaiseEvent(stream->session, event);
    }
}

void Pause(int32_t milliseconds) {
    // A pause that has begun runs to its end; StopPlay waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CloseStreamSockets(StreamSession* stream) {
    CloseSocket(stream->controlSocket);
    CloseSocket(stream->udpSocket);
    stream->udpPort = -1;
}

Socket ConnectToDevice(const NetSession* session) {
    // The login record's address need not be terminated within its 64 bytes.
    char address[sizeof session->login.address + 1] = {};
    std::memcpy(address, session->login.address, sizeof session->login.address);
    return ConnectWithTimeout(address, session->login.port, kStreamConnectTimeoutMs);
}

// The address the control connection reached: UDP datagrams are taken only
// from there.
in_addr DeviceAddressOf(Socket controlSocket) {
    sockaddr_in peer{};
    platform::AddressLength length = sizeof peer;
    if (::getpeername(controlSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) {
        peer.sin_addr.s_addr = htonl(INADDR_NONE);
    }
    return peer.sin_addr;
}

void RunReceivePhase(StreamSession* stream, WorkerState& state) {
    const bool overTcp = stream->request.transport == STREAM_TRANSPORT_TCP;
    const Socket dataSocket = overTcp ? stream->controlSocket : stream->udpSocket;
    // Best effort: the stream runs with the default size as well.
    (void)platform::SetIntOption(dataSocket, SOL_SOCKET, SO_RCVBUF, kDataSocketReceiveBuffer);
    if (!overTcp) {
        stream->frameType = 0;
        stream->lastSequence = 0;
        stream->frameTimestamp = 0;
    }
    RaiseStreamEvent(stream, NETSDK_EVENT_STREAM_STARTED);
    if (IsRunning(stream)) {
        if (overTcp) {
            ReceiveOverTcp(stream);
        } else {
            ReceiveOverUdp(stream, state.datagrams, DeviceAddressOf(stream->controlSocket));
        }
    }
    RaiseStreamEvent(stream, NETSDK_EVENT_STREAM_STOPPED);
    if (stream->request.onClosed != nullptr && MayCallBack(stream)) {
        stream->request.onClosed(stream->session, stream, stream->request.userData);
    }
    CloseStreamSockets(stream);
}

void RunCycles(StreamSession* stream) {
    WorkerState state;
    while (IsRunning(stream)) {
        RaiseStreamEvent(stream, NETSDK_EVENT_STREAM_CONNECTING);
        stream->controlSocket = ConnectToDevice(stream->session);
        if (stream->controlSocket == kNoSocket) {
            RaiseStreamEvent(stream, NETSDK_EVENT_STREAM_CONNECT_FAILED);
            Pause(kPauseAfterConnectFailureMs);
            continue;
        }
        if (!RunPlayHandshake(stream, state.ports)) {
            CloseStreamSockets(stream);
            Pause(kPauseAfterRefusalMs);
            continue;
        }
        RunReceivePhase(stream, state);
    }
}

// StopPlay was called from a callback of this stream: nobody will join the
// worker, so it releases the stream itself. Its session waits for this.
void ReleaseFromWorker(StreamSession* stream) {
    NetSession* session = stream->session;
    stream->thread.detach();
    CloseStreamSockets(stream);
    delete stream;
    // The very last step: the session may be freed from here on.
    session->finishingWorkers.Remove();
}

}  // namespace

void RunStreamWorker(StreamSession* stream) noexcept {
    {
        std::unique_lock lock(stream->publishMutex);
        stream->published.wait(lock, [stream] { return stream->threadPublished; });
    }
    try {
        RunCycles(stream);
    } catch (...) {
        // Only a callback can throw here; the worker ends, StopPlay still
        // joins it and releases everything.
    }
    if ((stream->flags.load(std::memory_order_acquire) & kStreamReleaseOnExit) != 0) {
        ReleaseFromWorker(stream);
    }
}

}  // namespace zevrin
