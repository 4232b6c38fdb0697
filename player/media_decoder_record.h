// The decoder record behind the opaque MediaDecoder, shared by the video and
// audio halves. Private to the decoders.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "common/ffmpeg_owners.h"
#include "common/ffmpeg_resample_owners.h"
#include "player/media_decoder.h"

namespace zevrin {

struct MediaDecoder {
    const AVCodec* codec = nullptr;
    AvCodecContextPtr context;
    AvFramePtr frame;    // reused for every picture or block
    AvPacketPtr packet;  // reused for every payload, never owns its data

    // Audio: AAC's resampler (sample format and, when the stream's channels
    // differ from the ones opened, channel layout; never the rate).
    SwrContextPtr resampler;
    bool resamplerReady = false;
    int resamplerInputFormat = -1;
    ChannelLayout resamplerInputLayout;
    ChannelLayout outputLayout;
    int32_t sampleRate = 0;
    std::vector<uint8_t> conversionBuffer;  // grows only for frames larger than any before

    // Video: a picture above the bound was declared; frames are refused until
    // a key frame declares one within it.
    bool awaitingGoodKeyFrame = false;

    PictureSink pictureSink = nullptr;
    AudioBlockSink audioSink = nullptr;
    void* sinkUserData = nullptr;
};

// The player writes no diagnostics: messages about its own decoders and
// resampler are moved far above any level a host would print, without
// touching the process-wide log level a host may rely on. The sum must stay
// below 256 (FFmpeg keeps only the low byte of a level): trace (56) + 192.
inline constexpr int kDecoderLogLevelOffset = 192;

// Finds the decoder, allocates its context, lets `configure` set it up, opens
// it single-threaded and allocates the reusable frame and packet.
// false on any failure (what was made goes with the record).
template <typename Configure>
bool OpenDecoder(MediaDecoder& decoder, AVCodecID codecId, Configure configure) {
    decoder.codec = avcodec_find_decoder(codecId);
    if (!decoder.codec) return false;
    decoder.context.reset(avcodec_alloc_context3(decoder.codec));
    if (!decoder.context) return false;
    configure(*decoder.context);
    decoder.context->thread_count = 1;
    decoder.context->log_level_offset = kDecoderLogLevelOffset;
    if (avcodec_open2(decoder.context.get(), decoder.codec, nullptr) < 0) return false;
    decoder.frame.reset(av_frame_alloc());
    decoder.packet.reset(av_packet_alloc());
    return decoder.frame && decoder.packet;
}

// A new, empty record; null when there is no memory for it.
inline MediaDecoderPtr NewDecoder() { return MediaDecoderPtr(new (std::nothrow) MediaDecoder); }

// Hands the decoder to the pair and makes it visible to the worker.
inline void Publish(std::atomic<MediaDecoder*>& slot, MediaDecoderPtr decoder) { slot = decoder.release(); }

// Hands one payload to the decoder and passes every frame it yields to
// `onFrame`. The payload must be followed by AV_INPUT_BUFFER_PADDING_SIZE
// zero bytes. An empty payload is not sent, since an empty packet would put
// the decoder into its end-of-stream state for good.
// Returns the number of frames yielded, or -1 when the decoder refused the
// payload or failed on it.
template <typename OnFrame>
int DecodePayload(MediaDecoder& decoder, const StoredFrame& payload, OnFrame onFrame) {
    if (payload.length <= 0 || !payload.data) return 0;
    decoder.packet->data = const_cast<uint8_t*>(payload.data);
    decoder.packet->size = payload.length;
    const int sent = avcodec_send_packet(decoder.context.get(), decoder.packet.get());
    decoder.packet->data = nullptr;
    decoder.packet->size = 0;
    int yielded = 0;
    bool failed = sent < 0;
    // Drained even after a refusal, so nothing the decoder holds is lost.
    for (;;) {
        const int received = avcodec_receive_frame(decoder.context.get(), decoder.frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) return -1;
        ++yielded;
        if (!onFrame(*decoder.frame)) failed = true;
        av_frame_unref(decoder.frame.get());
    }
    return failed ? -1 : yielded;
}

}  // namespace zevrin
