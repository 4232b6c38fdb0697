/*
 * Feeds every frame of a run through one FFmpeg decoder and keeps only the newest picture it puts
 * out. It then converts that single picture to packed RGB with swscale, at its own size. Any
 * failure to find the codec, allocate objects, open the decoder or produce a picture gives a null
 * image.
 */
#include "latest_picture.h"

#include "common/ffmpeg_owners.h"
#include "common/ffmpeg_scale_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <vector>

namespace {

// The picture in RGB at its own size.
QImage ToImage(const AVFrame& picture)
{
    // A picture without a size cannot give a scaler or an image, so it gives a null image.
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    const zevrin::SwsContextPtr scale(
        sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), picture.width,
                       picture.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale)
        return {};
    QImage image(picture.width, picture.height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // RGB24 uses one packed plane, so only the first pointer and stride count. The stride is
    // bytesPerLine because QImage pads each row to 4 bytes.
    uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale.get(), picture.data, picture.linesize, 0, picture.height, destination, destinationStride);
    return image;
}

}  // namespace

QImage DecodeLatestPicture(const VideoRun& run)
{
    if (run.frames.empty())
        return {};
    // Codec 1 selects HEVC, and any other value decodes as H.264.
    const AVCodec* codec = avcodec_find_decoder(run.codec == 1 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (codec == nullptr)
        return {};
    zevrin::AvCodecContextPtr context(avcodec_alloc_context3(codec));
    zevrin::AvFramePtr picture(av_frame_alloc());
    zevrin::AvFramePtr latest(av_frame_alloc());
    zevrin::AvPacketPtr packet(av_packet_alloc());
    if (!context || !picture || !latest || !packet)
        return {};
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};

    // drain moves every picture the decoder has ready into latest, so latest ends as the last one
    // in output order. decoded records whether any picture came out at all.
    bool decoded = false;
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), picture.get()) == 0) {
            // av_frame_move_ref needs a clean destination, so the previous picture is released
            // first.
            av_frame_unref(latest.get());
            av_frame_move_ref(latest.get(), picture.get());
            decoded = true;
        }
    };
    // FFmpeg reads a little past the payload: give it zeroed padding.
    std::vector<uint8_t> padded;
    for (const auto& frame : run.frames) {
        padded.assign(frame->begin(), frame->end());
        // packet->size excludes the padding. For example, a 1000-byte frame gets a buffer of 1000
        // plus AV_INPUT_BUFFER_PADDING_SIZE bytes, and the size is 1000.
        padded.resize(frame->size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(frame->size());
        // A frame that does not decode is skipped, as the player does.
        (void)avcodec_send_packet(context.get(), packet.get());
        drain();
    }
    (void)avcodec_send_packet(context.get(), nullptr);
    drain();
    return decoded ? ToImage(*latest) : QImage();
}
