// Owners for the FFmpeg objects the device uses.
#pragma once

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace zevrin::device {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FormatContextClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct BsfFree {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;

// FFmpeg's error text for `code`.
std::string AvErrorText(int code);

// Sends `frame` to the encoder and hands every packet it yields to `take`.
// False, with `error` naming `what` (e.g. "audio"), when the encoder refuses
// the frame or fails.
bool EncodeAndDrain(AVCodecContext* context, const AVFrame* frame, AVPacket* packet,
                    const std::function<void(const AVPacket&)>& take, const char* what, std::string& error);

}  // namespace zevrin::device
