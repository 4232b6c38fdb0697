// Owners for FFmpeg objects: one set of deleters for the player, the muxer,
// the virtual device, the tests and the benchmarks. Each owner only names the
// FFmpeg call it needs, so a target links just the FFmpeg libraries it uses.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace zevrin {

struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecParserFree {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvCodecParserPtr = std::unique_ptr<AVCodecParserContext, AvCodecParserFree>;

// FFmpeg's text for an error code.
inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace zevrin
