/*
 * Builds the text PLAY request a device expects and runs that exchange on an already connected
 * control socket. ComposePlayRequest formats the request into a caller's buffer, adding the RPORT
 * line only for UDP. RunPlayHandshake draws and binds the UDP port first, so that its number can
 * go into the request, then sends the request and judges a single reply by its status line.
 */
#include "stream/play_handshake.h"

#include <cstdio>

#include "device_client/control_exchange.h"

namespace zevrin {

int32_t ComposePlayRequest(int32_t transport, int32_t udpPort, char* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return -1;
    }
    // The client holds no credentials: the text after "BASIC " is empty.
    int written = 0;
    if (transport == STREAM_TRANSPORT_UDP) {
        written = std::snprintf(buffer, static_cast<size_t>(capacity),
                                "PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC %s\r\nSTREAM:%d\r\nTRANSPORT:%d\r\n"
                                "RPORT:%d\r\nCONTENT-LENGTH:%d\r\n\r\n",
                                "", 0, transport, udpPort, 0);
    } else {
        written = std::snprintf(buffer, static_cast<size_t>(capacity),
                                "PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC %s\r\nSTREAM:%d\r\nTRANSPORT:%d\r\n"
                                "CONTENT-LENGTH:%d\r\n\r\n",
                                "", 0, transport, 0);
    }
    // snprintf returns the length it would have needed, so a value at or above capacity means the
    // text was cut: a 90-character request in a 64-byte buffer returns 90.
    if (written < 0 || written >= capacity) {
        return -1;
    }
    return written;
}

bool RunPlayHandshake(StreamSession* stream, UdpPortPicker& ports) {
    const int32_t transport = stream->request.transport;
    if (transport == STREAM_TRANSPORT_UDP) {
        // Drawn before composing, because the request names this port in its RPORT line.
        stream->udpPort = ports.Draw();
        stream->udpSocket = OpenUdpSocket(stream->udpPort);
        if (stream->udpSocket == kNoSocket) {
            return false;
        }
    }

    char request[kPlayRequestBufferSize] = {};
    const int32_t length = ComposePlayRequest(transport, stream->udpPort, request, sizeof request);
    if (length <= 0 || SendWithTimeout(stream->controlSocket, request, length, kPlaySendTimeoutMs) <= 0) {
        return false;
    }

    // One read; whatever follows the status line, stream bytes included, is
    // not looked at.
    char reply[kPlayReplyBufferSize] = {};
    const int32_t received = ReceiveWithTimeout(stream->controlSocket, reply, sizeof reply, kPlayReplyTimeoutMs);
    return IsStatusOk(reply, received);
}

}  // namespace zevrin
