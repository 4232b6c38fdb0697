// The cross-built media libraries under Wine: FFmpeg decodes H.264 and HEVC
// exactly as the build machine's FFmpeg does, libswscale converts for drawing,
// and AAC and G.711 sound reaches SDL2's disk audio driver as a clean tone.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stream_units.h"

namespace zevrin::windows_chain {
namespace {

// The folder of media files and reference results, fixed when the test is built.
const std::string kMedia = ZEVRIN_CHAIN_MEDIA_DIR;

// Adapts FFmpeg free functions that take T** and null the pointer they are given into a unique_ptr
// deleter that receives T*. Free(&p) clears only the local copy of the pointer.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const {
        Free(&p);
    }
};
using CodecContext = std::unique_ptr<AVCodecContext, FreeWith<avcodec_free_context>>;
using Frame = std::unique_ptr<AVFrame, FreeWith<av_frame_free>>;
using Packet = std::unique_ptr<AVPacket, FreeWith<av_packet_free>>;
using Resampler = std::unique_ptr<SwrContext, FreeWith<swr_free>>;
using Md5 = std::unique_ptr<AVMD5, decltype(&av_free)>;
using Scaler = std::unique_ptr<SwsContext, decltype(&sws_freeContext)>;

// Returns null when no decoder exists or opening fails. A positive sampleRate sets that rate and a
// mono layout before opening, since raw G.711 carries neither; alaw, for example, opens at 8000 Hz
// with one channel.
CodecContext openDecoder(AVCodecID id, int sampleRate = 0) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return nullptr;
    CodecContext ctx(avcodec_alloc_context3(codec));
    if (sampleRate > 0) {
        ctx->sample_rate = sampleRate;
        av_channel_layout_default(&ctx->ch_layout, 1);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// Sends every unit, then drains the decoder; each picture or sound block
// goes to onFrame. Returns false on a decoding error.
bool decodeAll(AVCodecContext* ctx, const std::vector<std::span<const std::uint8_t>>& units,
               const std::function<void(const AVFrame&)>& onFrame) {
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    // Pulls every frame that is ready. EAGAIN means more input is needed and EOF means the decoder
    // is drained; both are normal ends. Unreffing between frames lets each receive fill a clean
    // frame.
    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(ctx, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            onFrame(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (const auto& unit : units) {
        // The packet borrows the unit's bytes for this send only; no reference is taken on them.
        packet->data = const_cast<std::uint8_t*>(unit.data());
        packet->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(ctx, packet.get()) < 0 || !receive()) return false;
    }
    // A null packet puts the decoder into draining, and the last receive collects frames it was
    // still holding, ending on EOF.
    return avcodec_send_packet(ctx, nullptr) == 0 && receive();
}

struct VideoCase {
    const char* name;
    VideoCodec codec;
    AVCodecID id;
};

class VideoChain : public testing::TestWithParam<VideoCase> {};

// Keeps only the first line, without \r or \n, so a checksum file saved with CRLF endings still
// compares equal.
std::string readLine(const std::string& path) {
    const Bytes bytes = readFile(path);
    std::string line(bytes.begin(), bytes.end());
    return line.substr(0, line.find_first_of("\r\n"));
}

TEST_P(VideoChain, DecodesEveryPictureAsTheBuildMachineDoes) {
    const VideoCase& c = GetParam();
    const Bytes stream = readFile(kMedia + "/clip." + c.name);
    const auto units = splitAccessUnits(stream, c.codec);
    // The clip holds 10 access units, and each must decode to one 160x120 picture.
    ASSERT_EQ(units.size(), 10u);
    CodecContext ctx = openDecoder(c.id);
    ASSERT_TRUE(ctx);

    Md5 md5(av_md5_alloc(), &av_free);
    av_md5_init(md5.get());
    int pictures = 0;
    ASSERT_TRUE(decodeAll(ctx.get(), units, [&](const AVFrame& f) {
        ++pictures;
        // An ASSERT inside the lambda leaves only the lambda, so later pictures still arrive; the
        // failure is recorded either way.
        ASSERT_EQ(f.format, AV_PIX_FMT_YUV420P);
        for (int plane = 0; plane < 3; ++plane) {
            // Only the visible bytes of each row are hashed, skipping linesize padding. Chroma
            // planes are half width and half height in 4:2:0, so 160x120 gives 80x60 for U and V.
            const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
            for (int y = 0; y < h; ++y) av_md5_update(md5.get(), f.data[plane] + y * f.linesize[plane], w);
        }
    }));
    EXPECT_EQ(pictures, 10);
    EXPECT_EQ(ctx->width, 160);
    EXPECT_EQ(ctx->height, 120);
    std::uint8_t digest[16];
    av_md5_final(md5.get(), digest);
    char hex[33];
    // Each snprintf writes two hex digits and a NUL, which the next call overwrites, so hex ends
    // as 32 digits plus a terminator.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), readLine(kMedia + "/clip." + std::string(c.name) + ".md5"));
}

TEST_P(VideoChain, ScalesToBgraCloseToTheBuildMachine) {
    const VideoCase& c = GetParam();
    const Bytes stream = readFile(kMedia + "/clip." + c.name);
    CodecContext ctx = openDecoder(c.id);
    ASSERT_TRUE(ctx);
    constexpr int kWidth = 320, kHeight = 240;
    std::vector<std::uint8_t> bgra;
    ASSERT_TRUE(decodeAll(ctx.get(), splitAccessUnits(stream, c.codec), [&](const AVFrame& f) {
        // Only the first decoded picture is scaled, to 320x240 BGRA: 4 bytes a pixel, 307200 bytes
        // in all.
        if (!bgra.empty()) return;
        Scaler sws(sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), kWidth, kHeight,
                                  AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr),
                   &sws_freeContext);
        ASSERT_TRUE(sws);
        bgra.resize(kWidth * kHeight * 4);
        std::uint8_t* dst[1] = {bgra.data()};
        const int dstStride[1] = {kWidth * 4};
        EXPECT_EQ(sws_scale(sws.get(), f.data, f.linesize, 0, f.height, dst, dstStride), kHeight);
    }));
    const Bytes reference = readFile(kMedia + "/clip." + std::string(c.name) + ".bgra");
    ASSERT_EQ(bgra.size(), reference.size());
    int worst = 0;
    // The uint8_t operands are promoted to int before subtracting, so a reference value above the
    // output gives a negative difference, which abs then takes.
    for (std::size_t i = 0; i < bgra.size(); ++i) worst = std::max(worst, std::abs(bgra[i] - reference[i]));
    // Rounding of the SIMD and plain C paths may differ by a level or two.
    EXPECT_LE(worst, 3);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoChain,
                         testing::Values(VideoCase{"h264", VideoCodec::H264, AV_CODEC_ID_H264},
                                         VideoCase{"hevc", VideoCodec::Hevc, AV_CODEC_ID_HEVC}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- sound -------------------------------------------------------------------

constexpr int kOutRate = 48000;
// The interleaved output has two samples per frame; every index step and size below uses this
// count.
constexpr int kOutChannels = 2;

// Decodes a file to interleaved 16-bit stereo at 48 kHz, as the player feeds SDL.
std::vector<std::int16_t> decodeToS16Stereo(AVCodecID id, int inputRate,
                                            const std::vector<std::span<const std::uint8_t>>& units) {
    std::vector<std::int16_t> out;
    CodecContext ctx = openDecoder(id, inputRate);
    if (!ctx) return out;
    Resampler swr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // FFmpeg 5.1's resampler takes its input through non-const pointers.
    auto convert = [&](const std::uint8_t** in, int inSamples) {
        // room is the upper bound of output frames for this input. The buffer grows by that much
        // and is cut back to what swr_convert actually wrote. At 8000 Hz in, 160 samples give
        // about 960 frames at 48 kHz.
        const int room = swr_get_out_samples(swr.get(), inSamples);
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room) * kOutChannels);
        std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data() + at)};
        const int got = swr_convert(swr.get(), dst, room, in, inSamples);
        // max(got, 0) keeps a negative error from shrinking samples that were already kept.
        out.resize(at + static_cast<std::size_t>(std::max(got, 0)) * kOutChannels);
    };
    const bool ok = decodeAll(ctx.get(), units, [&](const AVFrame& f) {
        // The resampler is built from the first decoded frame, because only then are the input
        // layout, format and rate known.
        if (!swr) {
            SwrContext* raw = nullptr;
            swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, kOutRate, const_cast<AVChannelLayout*>(&f.ch_layout),
                                static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
            swr.reset(raw);
            if (!swr || swr_init(swr.get()) < 0) return;
        }
        convert(const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
    });
    if (!ok || !swr) return {};
    // Converting with no input flushes the samples still buffered in the resampler.
    convert(nullptr, 0);
    return out;
}

// Plays the samples through SDL's disk driver into `capture` and returns what
// the driver wrote.
std::vector<std::int16_t> playThroughDiskDriver(const std::vector<std::int16_t>& samples, const std::string& capture) {
    // Both variables are set before SDL_InitSubSystem, since SDL picks the driver at init. The old
    // capture file is removed so only this run's output is read back.
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    std::remove(capture.c_str());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ADD_FAILURE() << "SDL audio: " << SDL_GetError();
        return {};
    }
    SDL_AudioSpec want{};
    want.freq = kOutRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutChannels;
    want.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    EXPECT_NE(device, 0u) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    if (device != 0) {
        SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(samples.size() * sizeof samples[0]));
        SDL_PauseAudioDevice(device, 0);
        // Waits in 10 ms steps, up to 10 s, for the queue to drain before closing the device.
        for (int waited = 0; SDL_GetQueuedAudioSize(device) > 0 && waited < 10000; waited += 10) SDL_Delay(10);
        SDL_CloseAudioDevice(device);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const Bytes bytes = readFile(capture);
    // An odd trailing byte is dropped, because only whole 16-bit samples are copied.
    std::vector<std::int16_t> written(bytes.size() / sizeof(std::int16_t));
    std::copy(bytes.begin(), bytes.begin() + written.size() * sizeof(std::int16_t),
              reinterpret_cast<std::uint8_t*>(written.data()));
    return written;
}

struct Tone {
    double seconds = 0;  // from the first to the last loud sample
    double hertz = 0;
    double rms = 0;
};

// The left channel's loud stretch: its length, its frequency by zero
// crossings and its level.
Tone measureTone(const std::vector<std::int16_t>& stereo) {
    // Only left-channel samples, at even indices, are scanned. first and last are the outermost
    // ones above 1000 in magnitude. If none or just one is loud, first >= last and a zero Tone is
    // returned.
    constexpr int kLoud = 1000;
    std::size_t first = stereo.size(), last = 0;
    for (std::size_t i = 0; i < stereo.size(); i += kOutChannels) {
        if (std::abs(stereo[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    }
    Tone tone;
    if (first >= last) return tone;
    int crossings = 0;
    double energy = 0;
    for (std::size_t i = first; i + kOutChannels <= last; i += kOutChannels) {
        // Counts sign changes between neighbouring left samples. A sine crosses zero twice per
        // cycle, so a 0.5 s tone at 1000 Hz gives about 1000 crossings and hertz = 1000 / 2 / 0.5
        // = 1000.
        crossings += (stereo[i] < 0) != (stereo[i + kOutChannels] < 0);
        energy += double(stereo[i]) * stereo[i];
    }
    const double frames = double(last - first) / kOutChannels;
    tone.seconds = frames / kOutRate;
    tone.hertz = crossings / 2.0 / tone.seconds;
    // Energy is summed over the loud stretch and divided by its frame count, which gives the
    // root-mean-square level.
    tone.rms = std::sqrt(energy / frames);
    return tone;
}

struct SoundCase {
    const char* name;
    AVCodecID id;
    int inputRate;  // given to the decoder for raw G.711; 0: the stream says
};

class SoundChain : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundChain, PlaysAOneKilohertzToneThroughSdl) {
    const SoundCase& c = GetParam();
    const Bytes stream = readFile(kMedia + "/tone." + c.name);
    // AAC is split at its ADTS headers. G.711 is cut into fixed 160-byte units, which at 8000 Hz
    // and one byte per sample is 20 ms each.
    const auto units = c.id == AV_CODEC_ID_AAC ? splitAdtsFrames(stream) : splitFixed(stream, 160);
    ASSERT_FALSE(units.empty());
    const std::vector<std::int16_t> samples = decodeToS16Stereo(c.id, c.inputRate, units);
    ASSERT_FALSE(samples.empty());

    const auto written = playThroughDiskDriver(samples, "sound-" + std::string(c.name) + ".raw");
    // What the disk driver wrote must be at least as long as what was queued.
    ASSERT_GE(written.size(), samples.size());
    const Tone tone = measureTone(written);
    // The loud stretch must last 0.5 s, within 30 ms.
    EXPECT_NEAR(tone.seconds, 0.5, 0.03);
    EXPECT_NEAR(tone.hertz, 1000.0, 10.0);
    // A sine at 1/8 of full scale (RMS 4096 / sqrt 2), mono spread over two
    // channels at -3 dB each.
    EXPECT_NEAR(tone.rms, 2048.0, 150.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoundChain,
                         testing::Values(SoundCase{"aac", AV_CODEC_ID_AAC, 0},
                                         SoundCase{"alaw", AV_CODEC_ID_PCM_ALAW, 8000},
                                         SoundCase{"mulaw", AV_CODEC_ID_PCM_MULAW, 8000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zevrin::windows_chain
