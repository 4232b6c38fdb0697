/*
 * Runs one encoding step: sends a single frame to an FFmpeg encoder, then passes each ready packet
 * to `take` and unreferences it before fetching the next.
 */
#include "encode_and_drain.h"

#include "common/ffmpeg_owners.h"

namespace zevrin::device {

bool EncodeAndDrain(AVCodecContext* context, const AVFrame* frame, AVPacket* packet,
                    const std::function<void(const AVPacket&)>& take, const char* what, std::string& error) {
    int rc = avcodec_send_frame(context, frame);
    if (rc < 0) {
        error = std::string(what) + " encoder refused a frame: " + AvError(rc);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(context, packet);
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end the
        // step successfully.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = std::string(what) + " encoding failed: " + AvError(rc);
            return false;
        }
        take(*packet);
        av_packet_unref(packet);
    }
}

}  // namespace zevrin::device
