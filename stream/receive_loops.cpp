#include "stream/receive_loops.h"

#include <chrono>
#include <cstring>

#include "stream/stream_framing.h"
#include "stream/stream_worker.h"

namespace zevrin {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is readable or the deadline passes. 1 readable,
// 0 timed out, -1 error. A signal does not cut the wait short.
int WaitReadableUntil(Socket socket, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return platform::WaitSocket(socket, platform::Readiness::kRead,
                                left.count() > 0 ? static_cast<int>(left.count()) : 0);
}

int64_t ReceiveOnce(Socket socket, void* into, size_t capacity) {
    int64_t received;
    do {
        received = platform::ReceiveBytes(socket, into, capacity);
    } while (received < 0 && platform::IsInterrupted(platform::LastSocketError()));
    return received;
}

// Moves the unconsumed tail of a region to its front; returns the new count.
int32_t KeepTail(uint8_t* region, int32_t count, int32_t consumed) {
    // A framing result outside 0..count would move bytes that are not there.
    if (consumed <= 0) {
        return count;
    }
    if (consumed >= count) {
        return 0;
    }
    std::memmove(region, region + consumed, static_cast<size_t>(count - consumed));
    return count - consumed;
}

// Result of waiting for one datagram from the device.
enum class Datagram { kReceived, kNone, kTooLarge, kFailed };

// Waits up to waitMs for a datagram from deviceAddress and receives it at
// `into`. Datagrams from other senders are dropped and the wait goes on, so
// they neither count as data nor shorten the wait. A datagram larger than
// `capacity` fails the receive.
Datagram ReceiveDeviceDatagram(Socket socket, uint8_t* into, int32_t capacity, in_addr deviceAddress, int waitMs,
                               int32_t& received) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int ready = WaitReadableUntil(socket, deadline);
        if (ready < 0) {
            return Datagram::kFailed;
        }
        if (ready == 0) {
            return Datagram::kNone;
        }
        sockaddr_in sender{};
        const int64_t length = platform::ReceiveDatagram(socket, into, static_cast<size_t>(capacity), &sender);
        if (length < 0) {
            const int error = platform::LastSocketError();
            if (platform::IsInterrupted(error) || platform::IsWouldBlock(error)) {
                continue;
            }
            return Datagram::kFailed;
        }
        if (sender.sin_family != AF_INET || sender.sin_addr.s_addr != deviceAddress.s_addr) {
            continue;
        }
        if (length > capacity) {
            return Datagram::kTooLarge;
        }
        received = static_cast<int32_t>(length);
        return length > 0 ? Datagram::kReceived : Datagram::kNone;
    }
}

}  // namespace

void ReceiveOverTcp(StreamSession* stream) {
    uint8_t* const buffer = stream->buffer.get();
    int idle = 0;
    while (idle < kIdleWaitsToEnd) {
        const int ready =
            WaitReadableUntil(stream->controlSocket, Clock::now() + std::chrono::milliseconds(kReceiveWaitMs));
        int64_t received = 0;
        if (ready > 0) {
            received = ReceiveOnce(stream->controlSocket, buffer + stream->fill,
                                   static_cast<size_t>(stream->capacity - stream->fill));
        }
        if (received > 0) {
            stream->fill += static_cast<int32_t>(received);
            const int32_t consumed = ParseStreamBuffer(stream, stream->session);
            stream->fill = KeepTail(buffer, stream->fill, consumed);
            if (stream->fill >= stream->capacity) {
                // 2 MiB without one complete packet: start afresh.
                stream->fill = 0;
            }
            idle = 0;
        } else if (ready < 0 || received < 0) {
            break;
        } else {
            // Timed out, or the device closed: three of these in a row end it.
            ++idle;
        }
        if (!IsRunning(stream)) {
            break;
        }
    }
}

void ReceiveOverUdp(StreamSession* stream, DatagramBuffer& datagrams, in_addr deviceAddress) {
    int idle = 0;
    while (idle < kIdleWaitsToEnd) {
        int32_t received = 0;
        const Datagram result =
            ReceiveDeviceDatagram(stream->udpSocket, datagrams.bytes + datagrams.held,
                                  kDatagramBufferSize - datagrams.held, deviceAddress, kReceiveWaitMs, received);
        if (result == Datagram::kReceived) {
            datagrams.held += received;
            const int32_t consumed = AssemblePackets(stream, stream->session, datagrams.bytes, datagrams.held);
            datagrams.held = KeepTail(datagrams.bytes, datagrams.held, consumed);
            if (datagrams.held >= kDatagramBufferSize) {
                datagrams.held = 0;
            }
            idle = 0;
        } else if (result == Datagram::kTooLarge) {
            // A failed receive. The held bytes are dropped too: kept, they
            // would make every later datagram of that size fail the same way
            // and the stream would never recover.
            datagrams.held = 0;
            break;
        } else if (result == Datagram::kFailed) {
            break;
        } else {
            ++idle;
        }
        if (!IsRunning(stream)) {
            break;
        }
    }
}

}  // namespace zevrin
