// The PLAY handshake that asks the device for its live stream.
#pragma once

#include <cstdint>

#include "stream/stream_session.h"
#include "stream/udp_port.h"

namespace zevrin {

inline constexpr int32_t kPlayRequestBufferSize = 2048;
inline constexpr int32_t kPlayReplyBufferSize = 2048;
inline constexpr int32_t kPlaySendTimeoutMs = 4000;
inline constexpr int32_t kPlayReplyTimeoutMs = 4000;

// Writes the PLAY request for the transport (with the receive-port line for
// UDP) into buffer, NUL-terminated. Returns its length without the NUL, or
// -1 when it does not fit.
int32_t ComposePlayRequest(int32_t transport, int32_t udpPort, char* buffer, int32_t capacity);

// On the connected controlSocket: for UDP draws a port and binds udpSocket,
// sends the request, reads one reply and tests its status line. True when
// the device accepted. The sockets stay open either way; the caller closes.
bool RunPlayHandshake(StreamSession* stream, UdpPortPicker& ports);

}  // namespace zevrin
