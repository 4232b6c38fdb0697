/*
 * Generates a 1 kHz sine at a quarter of full scale and encodes it frame by frame with the codec
 * the settings pick, returning each packet as an audio MediaFrame. Create opens the encoder and
 * allocates one reusable input frame. encodeNext refills that frame, stamps it with a timestamp
 * counted in samples and passes it to EncodeAndDrain, adding ADTS headers for AAC.
 */
#include "audio_encoder.h"

#include <cmath>

#include "adts.h"
#include "encode_and_drain.h"

namespace zevrin::device {
namespace {
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.25;  // -12 dBFS
}  // namespace

std::unique_ptr<AudioEncoder> AudioEncoder::Create(const AudioSettings& settings, std::string& error) {
    // This table is indexed by settings.codec (0 mu-law, 1 A-law, 2 AAC), the same numbering the
    // range check below enforces.
    static const char* kNames[] = {"pcm_mulaw", "pcm_alaw", "aac"};
    if (settings.codec < 0 || settings.codec > 2) {
        error = "unknown audio codec " + std::to_string(settings.codec);
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(kNames[settings.codec]);
    if (codec == nullptr) {
        error = std::string("encoder ") + kNames[settings.codec] + " is not available";
        return nullptr;
    }
    std::unique_ptr<AudioEncoder> enc(new AudioEncoder());
    enc->settings_ = settings;
    // A channel setting of 2 or more gives stereo; 0, 1 or a negative value gives mono.
    enc->channels_ = settings.channel >= 2 ? 2 : 1;
    enc->aac_ = settings.codec == 2;
    enc->context_.reset(avcodec_alloc_context3(codec));
    enc->frame_.reset(av_frame_alloc());
    enc->packet_.reset(av_packet_alloc());
    if (!enc->context_ || !enc->frame_ || !enc->packet_) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* c = enc->context_.get();
    c->sample_rate = settings.samples;
    // AAC takes planar floats, one plane per channel; G.711 takes interleaved 16-bit samples in a
    // single plane.
    c->sample_fmt = enc->aac_ ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, enc->channels_);
    // There is one tick per sample, so pts counts samples.
    c->time_base = AVRational{1, settings.samples};
    // Only AAC gets a bit rate; the setting is in kbit/s, so 128 becomes 128000.
    if (enc->aac_) c->bit_rate = int64_t(settings.bitrate) * 1000;
    c->thread_count = 1;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        error = std::string("cannot open ") + kNames[settings.codec] + ": " + AvError(rc);
        return nullptr;
    }
    // AAC fixes its frame size; G.711 takes 20 ms frames.
    enc->frameSamples_ = c->frame_size > 0 ? c->frame_size : settings.samples / 50;
    AVFrame* f = enc->frame_.get();
    f->format = c->sample_fmt;
    f->nb_samples = enc->frameSamples_;
    f->sample_rate = c->sample_rate;
    rc = av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (rc >= 0) rc = av_frame_get_buffer(f, 0);
    if (rc < 0) {
        error = "cannot allocate audio samples: " + AvError(rc);
        return nullptr;
    }
    return enc;
}

bool AudioEncoder::encodeNext(std::vector<MediaFrame>& out, std::string& error) {
    AVFrame* f = frame_.get();
    int rc = av_frame_make_writable(f);
    if (rc < 0) {
        error = "audio frame not writable: " + AvError(rc);
        return false;
    }
    // This is the number of radians per sample: at 48000 Hz one step is 2π·1000/48000 ≈ 0.131.
    const double step = 2.0 * M_PI * kToneHz / settings_.samples;
    for (int i = 0; i < frameSamples_; ++i) {
        // The phase is taken modulo the tone period so it stays exact over hours.
        const int64_t n = (samplesDone_ + i) % settings_.samples;
        const double s = kToneAmplitude * std::sin(step * static_cast<double>(n));
        for (int ch = 0; ch < channels_; ++ch) {
            if (aac_) {
                reinterpret_cast<float*>(f->data[ch])[i] = static_cast<float>(s);
            } else {
                // Scaling by 0.25 × 32767 puts the 16-bit peaks near ±8191.
                reinterpret_cast<int16_t*>(f->data[0])[i * channels_ + ch] = static_cast<int16_t>(s * 32767.0);
            }
        }
    }
    // pts is taken before the counter advances, so frames start at 0, frameSamples_,
    // 2·frameSamples_ and so on.
    f->pts = samplesDone_;
    samplesDone_ += frameSamples_;
    // The lambda runs once for each packet the encoder returns on this call; with AAC, the first
    // calls may return none.
    return EncodeAndDrain(
        context_.get(), f, packet_.get(),
        [&](const AVPacket& packet) {
            MediaFrame frame;
            frame.type = kTypeAudioFrame;
            if (aac_) {
                AppendAdtsFrame(frame.data, packet.data, static_cast<size_t>(packet.size), 2, settings_.samples,
                                channels_);
            } else {
                frame.data.assign(packet.data, packet.data + packet.size);
            }
            out.push_back(std::move(frame));
        },
        "audio", error);
}

}  // namespace zevrin::device
