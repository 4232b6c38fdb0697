// The receive phase of a stream: the loops that read the data socket and
// hand the bytes to the framing until the stream goes quiet, the device
// closes, a socket error occurs or the stream is stopped.
#pragma once

#include <cstdint>

#include "common/platform.h"

#include "stream/stream_session.h"

namespace zevrin {

inline constexpr int kReceiveWaitMs = 1000;
inline constexpr int kIdleWaitsToEnd = 3;

// The worker's datagram buffer. It and `held` outlive a single connection.
struct DatagramBuffer {
    uint8_t bytes[kDatagramBufferSize];
    int32_t held = 0;
};

// TCP: receives into the session buffer on controlSocket.
void ReceiveOverTcp(StreamSession* stream);

// UDP: receives datagrams on udpSocket into the datagram buffer, taking only
// those sent from deviceAddress.
void ReceiveOverUdp(StreamSession* stream, DatagramBuffer& datagrams, in_addr deviceAddress);

}  // namespace zevrin
