// Framing of the received stream bytes into stream descriptions and frames.
// Everything here runs on the stream's worker thread.
#pragma once

#include <cstdint>

#include "stream/packet_header.h"  // kPacketHeaderSize
#include "stream/stream_session.h"

namespace zevrin {

// TCP: scans the first `fill` bytes of the session buffer, delivers what the
// start window and key-frame gate let through (in place, no copy) and returns
// the number of bytes consumed from the front.
int32_t ParseStreamBuffer(StreamSession* stream, NetSession* session);

// UDP: scans `count` bytes, reassembles frames in the session buffer and
// returns the number of bytes consumed from the front.
int32_t AssemblePackets(StreamSession* stream, NetSession* session, const uint8_t* bytes, int32_t count);

// UDP: hands the frame assembled in the session buffer to its callback and
// empties the buffer.
void DeliverAssembledFrame(StreamSession* stream, NetSession* session);

// 0 and startFrame set to the built-in picture when width x height is one of
// the four listed sizes; -1 (startFrame untouched) otherwise.
int32_t SelectStartPicture(int32_t videoCodec, int32_t width, int32_t height, FrameInfo* startFrame);

}  // namespace zevrin
