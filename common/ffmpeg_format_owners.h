// Owners for the libavformat, bitstream-filter and audio-FIFO objects, beside
// the codec owners in ffmpeg_owners.h.
#pragma once

#include <memory>

#include "common/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

namespace zevrin {

// An input opened with avformat_open_input.
struct AvInputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// An output made by avformat_alloc_output_context2; its I/O is closed by
// whoever opened it.
struct AvOutputFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
// An I/O context made by avio_alloc_context, with its (perhaps reallocated)
// buffer.
struct AvIoContextFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct AvBsfFree {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct AvAudioFifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputClose>;
using AvOutputPtr = std::unique_ptr<AVFormatContext, AvOutputFree>;
using AvIoContextPtr = std::unique_ptr<AVIOContext, AvIoContextFree>;
using AvBsfPtr = std::unique_ptr<AVBSFContext, AvBsfFree>;
using AvAudioFifoPtr = std::unique_ptr<AVAudioFifo, AvAudioFifoFree>;

}  // namespace zevrin
