/*
 * Turns G.711 frames into AAC packets: push decodes each frame to 16-bit samples, converts them to
 * planar floats and queues them in a FIFO, and encodeFrames takes whole encoder frames from it,
 * stamping each with nextPts_ counted in samples. Input stamps set that clock at the first frame
 * and after a jump; otherwise the sample count advances it, so jitter in the stamps is ignored.
 * flush goes last, encoding the remainder padded with silence and draining the encoder.
 */
#include "mux/audio_transcoder.h"

#include <algorithm>
#include <cstdlib>

namespace zevrin {
namespace {
// A step of more than this between the samples queued and a new frame's
// timestamp is a jump, not jitter.
constexpr int64_t kJumpUs = 60'000;
// 64 kbit/s per channel, less at low rates where AAC frames cannot hold it.
constexpr int64_t kBitsPerSecondPerChannel = 64'000;
// At 8000 Hz this allows 32000 bit/s per channel instead of 64000; from 16000 Hz up the 64 kbit/s
// cap holds.
constexpr int64_t kBitsPerSamplePerChannel = 4;

// av_rescale rounds to nearest; at 8000 Hz the 60 000 us jump limit is 480 samples.
int64_t ToSamples(int64_t us, int rate) { return av_rescale(us, rate, 1'000'000); }
int64_t ToUs(int64_t samples, int rate) { return av_rescale(samples, 1'000'000, rate); }
}  // namespace

std::unique_ptr<AudioTranscoder> AudioTranscoder::Create(AudioCodec from, int sampleRate, int channels,
                                                         std::string& error) {
    if (from != AudioCodec::G711MuLaw && from != AudioCodec::G711ALaw) {
        error = "only G.711 is re-encoded";
        return nullptr;
    }
    const AVCodec* decoder =
        avcodec_find_decoder(from == AudioCodec::G711MuLaw ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (decoder == nullptr || encoder == nullptr) {
        error = "FFmpeg lacks the G.711 decoder or the AAC encoder";
        return nullptr;
    }
    std::unique_ptr<AudioTranscoder> t(new AudioTranscoder());
    t->sampleRate_ = sampleRate;
    t->channels_ = channels;
    t->decoder_.reset(avcodec_alloc_context3(decoder));
    t->encoder_.reset(avcodec_alloc_context3(encoder));
    t->decoded_.reset(av_frame_alloc());
    t->input_.reset(av_frame_alloc());
    t->packet_.reset(av_packet_alloc());
    t->fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096));
    if (!t->decoder_ || !t->encoder_ || !t->decoded_ || !t->input_ || !t->packet_ || !t->fifo_) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* d = t->decoder_.get();
    d->sample_rate = sampleRate;
    av_channel_layout_default(&d->ch_layout, channels);
    int rc = avcodec_open2(d, decoder, nullptr);
    if (rc < 0) {
        error = "cannot open the G.711 decoder: " + AvError(rc);
        return nullptr;
    }
    AVCodecContext* e = t->encoder_.get();
    e->sample_rate = sampleRate;
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&e->ch_layout, channels);
    // For example, mono at 8000 Hz gets min(64000, 32000) * 1 = 32000 bit/s.
    e->bit_rate = std::min(kBitsPerSecondPerChannel, kBitsPerSamplePerChannel * sampleRate) * channels;
    e->time_base = AVRational{1, sampleRate};
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the AudioSpecificConfig for the container
    e->thread_count = 1;
    // The fast coder: a fraction of the default's CPU for speech and room sound.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    rc = avcodec_open2(e, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "cannot encode AAC at " + std::to_string(sampleRate) + " Hz: " + AvError(rc);
        return nullptr;
    }
    // With the global header flag the encoder leaves the AudioSpecificConfig in extradata, copied
    // here for config().
    t->config_.assign(e->extradata, e->extradata + e->extradata_size);
    AVFrame* in = t->input_.get();
    in->format = AV_SAMPLE_FMT_FLTP;
    // The input frame is reused for every encoder frame and holds exactly frame_size samples;
    // encodeFrames refills it each time.
    in->nb_samples = e->frame_size;
    in->sample_rate = sampleRate;
    rc = av_channel_layout_copy(&in->ch_layout, &e->ch_layout);
    if (rc >= 0) rc = av_frame_get_buffer(in, 0);
    if (rc < 0) {
        error = "cannot allocate audio samples: " + AvError(rc);
        return nullptr;
    }
    return t;
}

bool AudioTranscoder::push(const uint8_t* data, size_t size, int64_t ptsUs, std::vector<Packet>& out,
                           std::string& error) {
    if (size == 0) return true;
    const int64_t pts = ToSamples(ptsUs, sampleRate_);
    if (!started_) {
        started_ = true;
        nextPts_ = pts;
    }
    // Where this frame should start: the first queued sample's time plus the samples still queued.
    // At 8000 Hz, nextPts_ 8000 with 160 queued expects 8160; a stamp of 9000 is 840 off, more
    // than 480, so the queue is encoded out padded with silence and the clock restarts at 9000.
    const int64_t expected = nextPts_ + av_audio_fifo_size(fifo_.get());
    if (std::llabs(pts - expected) > ToSamples(kJumpUs, sampleRate_)) {
        if (!encodeFrames(true, out, error)) return false;
        nextPts_ = pts;
    }
    // The packet borrows the caller's bytes for the send call only; clearing them afterwards
    // leaves the packet pointing at nothing of the caller's.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = static_cast<int>(size);
    int rc = avcodec_send_packet(decoder_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0) {
        error = "G.711 frame not decoded: " + AvError(rc);
        return false;
    }
    // One packet may yield several frames; after the loop EAGAIN or EOF means all were taken, any
    // other code is a failure.
    while ((rc = avcodec_receive_frame(decoder_.get(), decoded_.get())) >= 0) {
        // Interleaved 16-bit samples to the encoder's planar floats.
        AVFrame* f = decoded_.get();
        const int samples = f->nb_samples;
        std::vector<float> planes(static_cast<size_t>(samples) * static_cast<size_t>(channels_));
        std::vector<void*> pointers(static_cast<size_t>(channels_));
        const auto* s16 = reinterpret_cast<const int16_t*>(f->data[0]);
        for (int ch = 0; ch < channels_; ++ch) {
            float* plane = planes.data() + static_cast<size_t>(ch) * static_cast<size_t>(samples);
            pointers[static_cast<size_t>(ch)] = plane;
            // Sample i of channel ch sits at i * channels + ch in the interleaved input; dividing
            // by 32768 maps it into -1..1.
            for (int i = 0; i < samples; ++i) plane[i] = s16[i * channels_ + ch] / 32768.0f;
        }
        av_frame_unref(f);
        if (av_audio_fifo_write(fifo_.get(), pointers.data(), samples) < samples) {
            error = "out of memory";
            return false;
        }
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        error = "G.711 decoder failed: " + AvError(rc);
        return false;
    }
    return encodeFrames(false, out, error);
}

bool AudioTranscoder::encodeFrames(bool all, std::vector<Packet>& out, std::string& error) {
    const int frameSize = encoder_->frame_size;
    // Without `all` only full frames are encoded and the rest waits for the next push; with it the
    // FIFO is emptied and the last frame padded.
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
        AVFrame* in = input_.get();
        int rc = av_frame_make_writable(in);
        if (rc < 0) {
            error = "audio frame not writable: " + AvError(rc);
            return false;
        }
        const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(in->data), frameSize);
        if (got < frameSize) {
            // A frame cut short by a jump: the rest is silence.
            av_samples_set_silence(in->data, got, frameSize - got, channels_, AV_SAMPLE_FMT_FLTP);
        }
        // Each frame carries the time of its first sample, so stamps advance by exactly frameSize
        // between jumps.
        in->pts = nextPts_;
        nextPts_ += frameSize;
        rc = avcodec_send_frame(encoder_.get(), in);
        if (rc < 0) {
            error = "AAC encoder refused a frame: " + AvError(rc);
            return false;
        }
        if (!receive(out, error)) return false;
    }
    return true;
}

bool AudioTranscoder::receive(std::vector<Packet>& out, std::string& error) {
    int rc;
    while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        Packet p;
        // The encoder's time base is 1/sampleRate, so pts in samples converts back to
        // microseconds; 1024 samples at 48000 Hz are 21333 us.
        p.ptsUs = ToUs(packet_->pts, sampleRate_);
        p.data.assign(packet_->data, packet_->data + packet_->size);
        out.push_back(std::move(p));
        av_packet_unref(packet_.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        error = "AAC encoder failed: " + AvError(rc);
        return false;
    }
    return true;
}

bool AudioTranscoder::flush(std::vector<Packet>& out, std::string& error) {
    if (!encodeFrames(true, out, error)) return false;
    // A null frame starts draining; EOF means draining had already begun, which is not treated as
    // a failure.
    const int rc = avcodec_send_frame(encoder_.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = "AAC encoder did not drain: " + AvError(rc);
        return false;
    }
    return receive(out, error);
}

}  // namespace zevrin
