// The virtual device's stream packets: the shared packet writer, the
// device's UDP packet size and its stream description in wire form.
#pragma once

#include <cstddef>

#include "common/stream_packet.h"
#include "media_frame.h"

namespace zevrin::device {

// Payload bytes per UDP datagram: a packet stays under a 1500-byte MTU.
inline constexpr size_t kUdpPayloadMax = 1400;

inline StreamInfo ToStreamInfo(const StreamDescription& d) {
    return StreamInfo{d.hasVideo,  d.width,      d.height,    d.videoCodec, d.sampleRate,
                      d.audioWord, d.audioCodec, d.audioBits, d.channelMode};
}

}  // namespace zevrin::device
