/*
 * Builds the video half of a decoder pair and feeds it stored frames. CreateVideoDecoder opens an
 * H.264 or HEVC decoder and publishes it only once it is fully set up. DecodeVideoFrame first
 * checks the picture size declared in each payload; after a declaration out of bound, frames are
 * skipped until a key frame declares a size within bound. Each picture that comes out of decoding
 * is handed to the sink as three planes.
 */
#include <utility>

#include "player/media_decoder.h"
#include "player/media_decoder_record.h"
#include "player/picture_size_gate.h"
#include "zevrin/netsdk.h"

namespace zevrin {

int CreateVideoDecoder(DecoderPair* pair, int32_t codec, int32_t width, int32_t height, PictureSink sink,
                       void* sinkUserData) {
    // A second create fails and leaves the decoder already published in place.
    if (!pair || pair->video) return 0;
    MediaDecoderPtr decoder = NewDecoder();
    if (!decoder) return 0;
    // Nothing below throws: the FFmpeg calls are C, the configuration sets fields.
    const AVCodecID codecId = codec == NETSDK_VIDEO_CODEC_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const bool opened = OpenDecoder(*decoder, codecId, [&](AVCodecContext& context) {
        context.width = width;
        context.height = height;
        context.pix_fmt = AV_PIX_FMT_YUV420P;
        context.max_pixels = kMaxPicturePixels;
    });
    if (!opened) return 0;
    decoder->pictureSink = sink;
    decoder->sinkUserData = sinkUserData;
    Publish(pair->video, std::move(decoder));  // last: from here on the worker may use it
    return 1;
}

int DecodeVideoFrame(DecoderPair* pair, const StoredFrame* frame) {
    MediaDecoder* const current = pair ? pair->video.load() : nullptr;
    if (!current || !frame) return 0;
    MediaDecoder& decoder = *current;
    // An empty payload skips the size check and goes straight to decoding.
    if (frame->length > 0 && frame->data) {
        const auto declared = CheckDeclaredPictureSize(frame->data, static_cast<size_t>(frame->length),
                                                       decoder.codec->id == AV_CODEC_ID_HEVC);
        if (declared == DeclaredPictureSize::OutOfBound) decoder.awaitingGoodKeyFrame = true;
        if (decoder.awaitingGoodKeyFrame) {
            // For example, after an oversized declaration, a following non-key frame or a key
            // frame with no parameter set is skipped. Only a key frame whose parameter sets are
            // all within bound clears the wait. Skipped frames still return 1.
            if (frame->type != FRAME_TYPE_KEY || declared != DeclaredPictureSize::WithinBound) return 1;
            decoder.awaitingGoodKeyFrame = false;
        }
    }
    // A payload that yields no picture is dropped without a trace.
    DecodePayload(decoder, *frame, [&](const AVFrame& picture) {
        // Without a sink the picture is decoded but not shown.
        if (!decoder.pictureSink) return true;
        DecodedPicture decoded{};
        decoded.planeCount = 3;
        for (int plane = 0; plane < 3; ++plane) {
            decoded.planes[plane].data = picture.data[plane];
            decoded.planes[plane].stride = picture.linesize[plane];
        }
        decoded.width = picture.width;
        decoded.height = picture.height;
        // The format is passed on as decoded, so the sink sees the real layout even if it differs
        // from the YUV420P asked for.
        decoded.pixelFormat = picture.format;
        decoded.colourRange = picture.color_range;
        decoded.colourSpace = picture.colorspace;
        decoder.pictureSink(&decoded, decoder.sinkUserData);
        return true;
    });
    return 1;
}

}  // namespace zevrin
