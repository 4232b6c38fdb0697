#include <exception>
#include <utility>

#include "player/media_decoder.h"
#include "player/media_decoder_record.h"
#include "zevrin/netsdk.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace zevrin {

namespace {

constexpr int kBytesPerOutputSample = 2;  // signed 16-bit
// The conversion buffer starts at the line size of 1024 planar samples, which
// holds one usual AAC frame.
constexpr int kUsualAacFrameSamples = 1024;

// (Re)configures the resampler for frames of `format` and `layout`: the sample
// format becomes interleaved signed 16-bit, the channels become the ones the
// decoder was opened with, and the rate stays as it is.
bool ConfigureResampler(MediaDecoder& decoder, int format, const AVChannelLayout& layout) {
    decoder.resampler.reset();
    decoder.resamplerReady = false;
    decoder.resamplerInputFormat = format;
    if (decoder.resamplerInputLayout.CopyFrom(layout) < 0) return false;
    SwrContext* made = nullptr;  // freed by FFmpeg itself when the call fails
    const int set = swr_alloc_set_opts2(&made, &decoder.outputLayout.Get(), AV_SAMPLE_FMT_S16, decoder.sampleRate,
                                        &decoder.resamplerInputLayout.Get(), static_cast<AVSampleFormat>(format),
                                        decoder.sampleRate, kDecoderLogLevelOffset, nullptr);
    decoder.resampler.reset(made);
    if (set < 0) return false;
    decoder.resamplerReady = swr_init(decoder.resampler.get()) >= 0;
    return true;
}

// Converts one AAC frame into the conversion buffer; the block's byte count,
// or -1 when the conversion fails.
int ConvertAacFrame(MediaDecoder& decoder, const AVFrame& frame) {
    if (frame.format != decoder.resamplerInputFormat ||
        av_channel_layout_compare(&frame.ch_layout, &decoder.resamplerInputLayout.Get()) != 0) {
        ConfigureResampler(decoder, frame.format, frame.ch_layout);
    }
    if (!decoder.resamplerReady) return -1;
    const int outputChannels = decoder.outputLayout.Get().nb_channels;
    const int bytesPerSample = kBytesPerOutputSample * outputChannels;
    // Sized for the whole frame, so frames longer than 1024 samples are
    // converted completely and nothing stays behind in the resampler.
    const int capacity = swr_get_out_samples(decoder.resampler.get(), frame.nb_samples);
    if (capacity < 0) return -1;
    const size_t needed = static_cast<size_t>(capacity) * bytesPerSample;
    if (decoder.conversionBuffer.size() < needed) {
        try {
            decoder.conversionBuffer.resize(needed);
        } catch (const std::exception&) {
            return -1;  // no memory for this frame's samples: it is dropped
        }
    }
    uint8_t* output = decoder.conversionBuffer.data();
    const int capacityInBuffer = static_cast<int>(decoder.conversionBuffer.size() / bytesPerSample);
    const int produced = swr_convert(decoder.resampler.get(), &output, capacityInBuffer,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (produced < 0) return -1;
    return produced * bytesPerSample;
}

}  // namespace

int CreateAudioDecoder(DecoderPair* pair, int32_t codec, int32_t sampleRate, int32_t channelMode, AudioBlockSink sink,
                       void* sinkUserData) {
    if (!pair || pair->audio) return 0;
    MediaDecoderPtr decoder = NewDecoder();
    if (!decoder) return 0;
    const bool aac = codec == NETSDK_AUDIO_CODEC_AAC;
    const AVCodecID codecId = aac                                     ? AV_CODEC_ID_AAC
                              : codec == NETSDK_AUDIO_CODEC_G711_ALAW ? AV_CODEC_ID_PCM_ALAW
                                                                      : AV_CODEC_ID_PCM_MULAW;
    const uint64_t layoutMask = channelMode == NETSDK_AUDIO_MONO ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO;
    decoder->sampleRate = sampleRate;
    bool ok = decoder->outputLayout.FromMask(layoutMask) == 0;
    ok = ok && OpenDecoder(*decoder, codecId, [&](AVCodecContext& context) {
             context.sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
             context.sample_rate = sampleRate;
             av_channel_layout_from_mask(&context.ch_layout, layoutMask);
         });
    if (ok && aac) {
        int lineSize = 0;
        ok = av_samples_get_buffer_size(&lineSize, decoder->context->ch_layout.nb_channels, kUsualAacFrameSamples,
                                        decoder->context->sample_fmt, 1) >= 0;
        try {
            if (ok) decoder->conversionBuffer.assign(static_cast<size_t>(lineSize), 0);
        } catch (const std::exception&) {
            ok = false;
        }
        // A resampler that does not initialise only makes conversions fail.
        ok = ok && ConfigureResampler(*decoder, decoder->context->sample_fmt, decoder->context->ch_layout);
    }
    if (!ok) return 0;
    decoder->audioSink = sink;
    decoder->sinkUserData = sinkUserData;
    Publish(pair->audio, std::move(decoder));  // last: from here on the worker may use it
    return 1;
}

int DecodeAudioFrame(DecoderPair* pair, const StoredFrame* frame) {
    MediaDecoder* const current = pair ? pair->audio.load() : nullptr;
    if (!current || !frame) return 0;
    MediaDecoder& decoder = *current;
    const bool aac = decoder.codec->id == AV_CODEC_ID_AAC;
    const auto deliver = [&](const uint8_t* samples, int byteCount) {
        if (!decoder.audioSink) return;
        const DecodedAudio block{1, samples, byteCount};
        decoder.audioSink(&block, decoder.sinkUserData);
    };
    const int blocks = DecodePayload(decoder, *frame, [&](const AVFrame& decoded) {
        if (aac) {
            const int byteCount = ConvertAacFrame(decoder, decoded);
            if (byteCount < 0) return false;
            deliver(decoder.conversionBuffer.data(), byteCount);
            return true;
        }
        // G.711 comes out as interleaved signed 16-bit already. Only the
        // samples count: the plane's line size may include alignment padding.
        if (decoded.format != AV_SAMPLE_FMT_S16) return false;
        const int64_t byteCount =
            static_cast<int64_t>(decoded.nb_samples) * decoded.ch_layout.nb_channels * kBytesPerOutputSample;
        if (byteCount > decoded.linesize[0]) return false;
        deliver(decoded.data[0], static_cast<int>(byteCount));
        return true;
    });
    if (blocks < 0) return 0;
    // A payload that yields no samples (a decoder still starting) hands on an
    // empty block.
    if (blocks == 0) deliver(decoder.conversionBuffer.data(), 0);
    return 1;
}

}  // namespace zevrin
