/*
 * Builds a libavcodec video encoder for the device's settings and turns drawn test pictures into
 * compressed frames. Create picks libx265 when codec is 1 and libx264 otherwise, fixes the
 * key-frame interval, turns off B-frames, opens the codec with x264 or x265 options, and allocates
 * one reusable YUV 4:2:0 picture. encode redraws that picture for each frame number, optionally
 * stamps it, hands it to EncodeAndDrain and copies every packet out as a MediaFrame. On any
 * failure Create returns null and the partly built encoder is destroyed with its unique_ptr.
 */
#include "video_encoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>

#include "clock_stamp.h"
#include "encode_and_drain.h"
#include "test_picture.h"

namespace zevrin::device {

std::unique_ptr<VideoEncoder> VideoEncoder::Create(const VideoSettings& settings, bool clockStamp, std::string& error) {
    const bool hevc = settings.codec == 1;
    const char* name = hevc ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        error = std::string("encoder ") + name + " is not available in this FFmpeg";
        return nullptr;
    }
    std::unique_ptr<VideoEncoder> enc(new VideoEncoder());
    enc->settings_ = settings;
    enc->clockStamp_ = clockStamp;
    enc->context_.reset(avcodec_alloc_context3(codec));
    enc->frame_.reset(av_frame_alloc());
    enc->packet_.reset(av_packet_alloc());
    if (!enc->context_ || !enc->frame_ || !enc->packet_) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* c = enc->context_.get();
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame, so a pts equal to the frame number is already in this time base.
    c->time_base = AVRational{1, settings.framerate};
    c->framerate = AVRational{settings.framerate, 1};
    // gop_size and keyint_min being equal, together with scenecut=0 below, give a key frame
    // exactly every keygop frames; no B-frames keeps packets in display order.
    c->gop_size = settings.keygop;
    c->keyint_min = settings.keygop;
    c->max_b_frames = 0;
    // The setting is in kbit/s: 2000 becomes 2,000,000 bit/s.
    c->bit_rate = int64_t(settings.bitrate) * 1000;
    if (settings.rc == 0) {
        // Constant bit rate: cap the rate over a one-second buffer.
        c->rc_max_rate = c->bit_rate;
        // rc_buffer_size is an int, hence the clamp.
        c->rc_buffer_size = static_cast<int>(std::min<int64_t>(c->bit_rate, INT32_MAX));
    }
    c->thread_count = 1;
    // Limited range with SMPTE 170M (BT.601) matches how the test picture's colours are defined.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    // No global header: parameter sets travel in band before every key frame,
    // so a client can start decoding at any key frame.
    c->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", "ultrafast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    if (hevc) {
        std::string params = "repeat-headers=1:log-level=error:scenecut=0:bframes=0:frame-threads=1:pools=1:keyint=" +
                             std::to_string(settings.keygop) + ":min-keyint=" + std::to_string(settings.keygop);
        av_dict_set(&opts, "x265-params", params.c_str(), 0);
    } else {
        static const char* kProfiles[] = {"baseline", "main", "high"};
        // Out-of-range profiles are clamped: -1 selects baseline and 5 selects high.
        av_dict_set(&opts, "profile", kProfiles[std::clamp(settings.profile, 0, 2)], 0);
        av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1:log=-1", 0);
    }
    // avcodec_open2 removes the options it recognises from the dictionary; the rest is freed
    // whether opening succeeded or not.
    int rc = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        error = std::string("cannot open ") + name + ": " + AvError(rc);
        return nullptr;
    }
    AVFrame* f = enc->frame_.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = settings.width;
    f->height = settings.height;
    rc = av_frame_get_buffer(f, 0);
    if (rc < 0) {
        error = "cannot allocate a picture: " + AvError(rc);
        return nullptr;
    }
    return enc;
}

bool VideoEncoder::encode(int64_t frameNumber, std::vector<MediaFrame>& out, std::string& error) {
    AVFrame* f = frame_.get();
    // The encoder may still reference the previous picture's buffer; making the frame writable
    // lets drawing proceed without altering a picture it still uses.
    int rc = av_frame_make_writable(f);
    if (rc < 0) {
        error = "picture not writable: " + AvError(rc);
        return false;
    }
    DrawTestPicture(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], f->width,
                    f->height, frameNumber, settings_.framerate);
    if (clockStamp_) {
        DrawClockStamp(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], f->width,
                       f->height, frameNumber);
    }
    f->pts = frameNumber;
    // Key frames come from the encoder's own interval (gop_size / keyint).
    f->pict_type = AV_PICTURE_TYPE_NONE;
    return EncodeAndDrain(
        context_.get(), f, packet_.get(),
        [&](const AVPacket& packet) {
            MediaFrame frame;
            frame.type = (packet.flags & AV_PKT_FLAG_KEY) ? kTypeKeyFrame : kTypeVideoFrame;
            frame.data.assign(packet.data, packet.data + packet.size);
            // Because the time base counts frames, the packet pts is the frame number it came
            // from.
            frame.picture = packet.pts;
            out.push_back(std::move(frame));
        },
        "video", error);
}

}  // namespace zevrin::device
