// What the RTSP server's pipeline for a stream looks like: appsrc -> parser
// -> RTP payloader for video, and for audio the same with AAC, or G.711 as
// PCMU/PCMA when it is 8 kHz mono (what RTP's G.711 payloaders carry).
// Other G.711 is re-encoded to AAC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mux/stream_format.h"

namespace zevrin {

enum class RelayAudio { None, Aac, AacReencoded, Pcmu, Pcma };

struct RelayFormat {
    bool hasVideo = false;
    VideoCodec videoCodec = VideoCodec::H264;
    RelayAudio audio = RelayAudio::None;
    int sampleRate = 0;
    int channels = 0;
    std::vector<uint8_t> aacConfig;  // AudioSpecificConfig when re-encoded

    // The payloaders for `format`. `aacConfig`, for re-encoded audio, is
    // filled in by the caller.
    static RelayFormat For(const StreamFormat& format);
    // The media factory's launch description (appsrcs named "video", "audio").
    std::string launch() const;
    bool operator==(const RelayFormat&) const = default;
};

}  // namespace zevrin
