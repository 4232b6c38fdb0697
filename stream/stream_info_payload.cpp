#include "stream/stream_info_payload.h"

#include <algorithm>
#include <cstring>

#include "stream/packet_header.h"

namespace zevrin {

StreamInfo ReadStreamInfo(const uint8_t* payload, int64_t available) {
    // A short description must not make us read past its packet: copy what
    // there is into a zeroed block and read the fields from that.
    uint8_t wire[kStreamInfoPayloadSize] = {};
    const int64_t usable = std::clamp<int64_t>(available, 0, kStreamInfoPayloadSize);
    if (payload != nullptr && usable > 0) {
        std::memcpy(wire, payload, static_cast<size_t>(usable));
    }
    const uint32_t audioWord = LoadLe32(wire + 16);
    StreamInfo info{};
    info.hasVideo = static_cast<int32_t>(LoadLe32(wire + 0) & 0xF);
    info.width = LoadLe16(wire + 4);
    info.height = LoadLe16(wire + 6);
    info.videoCodec = static_cast<int32_t>(LoadLe32(wire + 8) & 0xF);
    info.sampleRate = LoadLe16(wire + 12);
    info.audioWord = LoadLe16(wire + 14);
    info.audioCodec = static_cast<int32_t>(audioWord & 0xF);
    info.audioBits = static_cast<int32_t>((audioWord >> 4) & 0x3F);
    info.channelMode = static_cast<int32_t>((audioWord >> 10) & 0x3);
    return info;
}

}  // namespace zevrin
