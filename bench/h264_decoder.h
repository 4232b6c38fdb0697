// A single-threaded H.264 decoder, run the way the player runs its own, for
// the benchmarks that set bare decoding beside the player.
#pragma once

#include "common/ffmpeg_owners.h"

namespace zevrin::bench {

struct H264Decoder {
    AvCodecContextPtr context;
    AvPacketPtr packet;  // points at the caller's bytes, never owns them
    AvFramePtr frame;

    // false when the decoder cannot be made or opened.
    bool Open() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context.reset(avcodec_alloc_context3(codec));
        packet.reset(av_packet_alloc());
        frame.reset(av_frame_alloc());
        if (!context || !packet || !frame) return false;
        context->thread_count = 1;
        return avcodec_open2(context.get(), codec, nullptr) == 0;
    }
};

}  // namespace zevrin::bench
