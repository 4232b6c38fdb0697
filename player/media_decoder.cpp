#include "player/media_decoder.h"

#include "player/media_decoder_record.h"

namespace zevrin {

void DestroyDecoder(MediaDecoder* decoder) {
    if (!decoder) return;
    av_frame_free(&decoder->frame);
    av_packet_free(&decoder->packet);
    swr_free(&decoder->resampler);
    av_channel_layout_uninit(&decoder->resamplerInputLayout);
    av_channel_layout_uninit(&decoder->outputLayout);
    avcodec_free_context(&decoder->context);
    delete decoder;
}

}  // namespace zevrin
