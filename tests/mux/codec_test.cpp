// The codec helpers on really encoded frames: ADTS headers, parameter sets,
// and G.711 re-encoded to AAC that FFmpeg decodes back to the tone.
#include <gtest/gtest.h>

#include <cmath>

#include "common/ffmpeg_owners.h"
#include "mux/adts.h"
#include "mux/annexb.h"
#include "mux/audio_transcoder.h"
#include "mux/container_output.h"
#include "test_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zevrin {
namespace {

using test::EncodeStream;
using test::StreamSettings;
using test::TestStream;

// Collects the NAL unit type of each unit in an access unit. For H.264 it is the low 5 bits of the
// first byte, so 0x67 gives 7. For HEVC it is bits 1 to 6, so 0x40 gives 32.
std::vector<int> UnitTypes(VideoCodec codec, const std::vector<uint8_t>& au) {
    std::vector<int> types;
    ForEachNalUnit(au.data(), au.size(), [&](const uint8_t* nal, size_t) {
        types.push_back(codec == VideoCodec::Hevc ? (nal[0] >> 1) & 0x3f : nal[0] & 0x1f);
    });
    return types;
}

// Half a second of 44100 Hz mono AAC from the test encoder. Each audio frame must be exactly one
// ADTS frame with a 7-byte header whose frame size covers the whole buffer. Object type 2 is AAC
// LC.
TEST(Adts, DeviceFramesDescribeTheirStream) {
    StreamSettings s;
    s.sampleRate = 44100;
    s.channels = 1;
    std::string error;
    // When encoding fails, the frames are empty and the error says why, which the assertion
    // prints.
    TestStream stream = EncodeStream(s, 0.5, 0, false, error);
    ASSERT_FALSE(stream.frames.empty()) << error;
    int audio = 0;
    for (const auto& f : stream.frames) {
        if (f.type != FRAME_TYPE_AUDIO) continue;
        ++audio;
        auto h = ParseAdts(f.data.data(), f.data.size());
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->headerSize, 7u);
        EXPECT_EQ(h->frameSize, f.data.size());
        EXPECT_EQ(h->sampleRate, 44100);
        EXPECT_EQ(h->channelConfig, 1);
        EXPECT_EQ(h->objectType, 2);
        // AAC LC, 44100 Hz (index 4), one channel.
        EXPECT_EQ(AudioSpecificConfig(*h), (std::vector<uint8_t>{0x12, 0x08}));
    }
    // At 1024 samples per AAC frame, 0.5 s at 44100 Hz is 22050 samples, about 21 frames, so more
    // than 10 must have been checked.
    EXPECT_GT(audio, 10);
}

TEST(Adts, ThingsThatAreNotAFrameAreRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},                                             // empty
        {0xff, 0xf1, 0x50, 0x80},                       // cut short
        {0x00, 0xf1, 0x50, 0x80, 0x02, 0x1f, 0xfc},     // no sync word
        {0xff, 0xf1, 0x7c, 0x80, 0x02, 0x1f, 0xfc, 0},  // frequency index 15
        {0xff, 0xf1, 0x50, 0x80, 0x7f, 0xff, 0xfc, 0},  // longer than the bytes
        {0xff, 0xf1, 0x50, 0x80, 0x00, 0xbf, 0xfc, 0},  // no payload
    };
    // Each rejected buffer must give an empty optional. The row index is streamed so a failing row
    // can be named.
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(ParseAdts(bad[i].data(), bad[i].size()).has_value()) << i;
    }
}

// codec 0 means H.264 and 1 means HEVC. sets lists the expected NAL types in order.
struct ParameterCase {
    int codec;
    std::vector<int> sets;
};

void PrintTo(const ParameterCase& c, std::ostream* out) { *out << (c.codec == 0 ? "H.264" : "HEVC"); }

class ParameterSetsTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterSetsTest, KeyFramesCarryThemOthersDoNot) {
    StreamSettings s;
    s.codec = GetParam().codec;
    s.audioCodec = -1;
    std::string error;
    TestStream stream = EncodeStream(s, 0.5, 0, false, error);
    ASSERT_FALSE(stream.frames.empty()) << error;
    const VideoCodec codec = s.codec == 1 ? VideoCodec::Hevc : VideoCodec::H264;
    int keys = 0;
    for (const auto& f : stream.frames) {
        // Key frames must yield exactly the parameter sets in order: 7 and 8 (SPS, PPS) for H.264,
        // 32, 33 and 34 (VPS, SPS, PPS) for HEVC. Every other frame must yield nothing.
        const std::vector<uint8_t> sets = ParameterSets(codec, f.data.data(), f.data.size());
        if (f.type == FRAME_TYPE_KEY) {
            ++keys;
            EXPECT_EQ(UnitTypes(codec, sets), GetParam().sets);
        } else {
            EXPECT_TRUE(sets.empty());
        }
    }
    // At least two key frames are required, so the check does not rest on the first frame alone.
    EXPECT_GE(keys, 2);
}

// The name generator turns the rows into test names H264 and HEVC.
INSTANTIATE_TEST_SUITE_P(Codecs, ParameterSetsTest,
                         ::testing::Values(ParameterCase{0, {7, 8}}, ParameterCase{1, {32, 33, 34}}),
                         [](const auto& row) { return std::string(row.param.codec ? "HEVC" : "H264"); });

// Traced: a 4-byte start code, then 67 1 2; a 3-byte start code, then 68 3; a 4-byte start code,
// then 65 4 5 0. The zero just before the third start code belongs to that start code, so the
// second unit is {0x68, 3} and not {0x68, 3, 0}.
TEST(AnnexB, UnitsBetweenThreeAndFourByteStartCodes) {
    const std::vector<uint8_t> au = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 0};
    std::vector<std::vector<uint8_t>> units;
    ForEachNalUnit(au.data(), au.size(), [&](const uint8_t* n, size_t size) { units.emplace_back(n, n + size); });
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], (std::vector<uint8_t>{0x67, 1, 2}));
    EXPECT_EQ(units[1], (std::vector<uint8_t>{0x68, 3}));
    // A trailing zero at the very end belongs to the unit.
    EXPECT_EQ(units[2], (std::vector<uint8_t>{0x65, 4, 5, 0}));
    // No start code at all, and the trailing 0 0 is not one either, so no unit may be reported.
    const std::vector<uint8_t> noise = {1, 2, 3, 0, 0};
    int count = 0;
    ForEachNalUnit(noise.data(), noise.size(), [&](const uint8_t*, size_t) { ++count; });
    EXPECT_EQ(count, 0);
}

struct TranscodeCase {
    int codec;  // 0 mu-law, 1 A-law
    int rate;
    int channels;
};

class Transcoder : public ::testing::TestWithParam<TranscodeCase> {};

// One second of G.711 whose first timestamp is 5000 ms. Each audio frame is pushed with its time
// made relative to the first and turned into µs, the transcoder is flushed, and the AAC is decoded
// back with FFmpeg.
TEST_P(Transcoder, G711BecomesAacThatDecodesToTheTone) {
    const TranscodeCase& c = GetParam();
    StreamSettings s;
    s.audioCodec = c.codec;
    s.sampleRate = c.rate;
    s.channels = c.channels;
    std::string error;
    TestStream stream = EncodeStream(s, 1.0, 5000, false, error);
    ASSERT_FALSE(stream.frames.empty()) << error;
    auto t =
        AudioTranscoder::Create(c.codec == 0 ? AudioCodec::G711MuLaw : AudioCodec::G711ALaw, c.rate, c.channels, error);
    ASSERT_NE(t, nullptr) << error;
    std::vector<AudioTranscoder::Packet> packets;
    int64_t inputSamples = 0;
    for (const auto& f : stream.frames) {
        if (f.type != FRAME_TYPE_AUDIO) continue;
        // G.711 is one byte per sample per channel, so bytes divided by channels is samples per
        // channel. At 48000 Hz stereo, 96000 bytes a second give 48000.
        inputSamples += static_cast<int64_t>(f.data.size()) / c.channels;
        ASSERT_TRUE(
            t->push(f.data.data(), f.data.size(), static_cast<int64_t>(f.timestamp - 5000) * 1000, packets, error))
            << error;
    }
    ASSERT_TRUE(t->flush(packets, error)) << error;
    ASSERT_GT(packets.size(), 5u);
    // Each AAC packet holds 1024 samples, so timestamps step by 1024/rate seconds: 21333 µs at
    // 48000 Hz and 128000 µs at 8000 Hz. The 1 µs tolerance absorbs rounding.
    for (size_t i = 1; i < packets.size(); ++i) {
        EXPECT_NEAR(packets[i].ptsUs - packets[i - 1].ptsUs, 1024 * 1'000'000LL / c.rate, 1) << i;
    }

    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    const AvCodecContextPtr d(avcodec_alloc_context3(aac));
    ASSERT_NE(d, nullptr);
    // The transcoder's AudioSpecificConfig is given to the decoder as extradata. The buffer comes
    // from av_mallocz with FFmpeg's padding bytes zeroed after it.
    d->extradata = static_cast<uint8_t*>(av_mallocz(t->config().size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(t->config().begin(), t->config().end(), d->extradata);
    d->extradata_size = static_cast<int>(t->config().size());
    ASSERT_EQ(avcodec_open2(d.get(), aac, nullptr), 0);
    const AvPacketPtr p(av_packet_alloc());
    const AvFramePtr frame(av_frame_alloc());
    ASSERT_TRUE(p && frame);
    int64_t decodedSamples = 0;
    double sumSquares = 0;
    int64_t measured = 0;
    for (auto& packet : packets) {
        // libavcodec wants zeroed padding after input data. resize zero-fills the extra bytes, and
        // the packet's size leaves them out.
        packet.data.resize(packet.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        p->data = packet.data.data();
        p->size = static_cast<int>(packet.data.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        ASSERT_EQ(avcodec_send_packet(d.get(), p.get()), 0);
        while (avcodec_receive_frame(d.get(), frame.get()) == 0) {
            EXPECT_EQ(frame->sample_rate, c.rate);
            EXPECT_EQ(frame->ch_layout.nb_channels, c.channels);
            // Past the encoder's priming, the tone's level: -12 dBFS peak.
            if (decodedSamples > 4096) {
                // The samples are read as float from data[0] only, that is, the first plane of the
                // decoder's output.
                const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) sumSquares += samples[i] * samples[i];
                measured += frame->nb_samples;
            }
            decodedSamples += frame->nb_samples;
            av_frame_unref(frame.get());
        }
    }
    // Decoded and pushed sample counts must agree within 2048 + 1024 samples, the span of three
    // 1024-sample frames.
    EXPECT_NEAR(static_cast<double>(decodedSamples), static_cast<double>(inputSamples), 2048 + 1024);
    ASSERT_GT(measured, 0);
    // A sine with a peak of 0.25 (-12 dBFS) has an RMS of 0.25/√2 ≈ 0.177. The 0.02 tolerance
    // allows for coding loss.
    EXPECT_NEAR(std::sqrt(sumSquares / static_cast<double>(measured)), 0.25 / std::sqrt(2.0), 0.02);
}

// Names come out as, for example, MuLaw48000x2 and ALaw8000x1.
INSTANTIATE_TEST_SUITE_P(Formats, Transcoder,
                         ::testing::Values(TranscodeCase{0, 48000, 2}, TranscodeCase{1, 8000, 1},
                                           TranscodeCase{0, 16000, 1}),
                         [](const auto& row) {
                             return std::string(row.param.codec ? "ALaw" : "MuLaw") + std::to_string(row.param.rate) +
                                    "x" + std::to_string(row.param.channels);
                         });

// A rate of 12345 Hz is refused with error text. AAC as the source codec is refused too.
TEST(Transcoder, UnusableRateIsRefused) {
    std::string error;
    EXPECT_EQ(AudioTranscoder::Create(AudioCodec::G711MuLaw, 12345, 1, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(AudioTranscoder::Create(AudioCodec::Aac, 48000, 2, error), nullptr);
}

}  // namespace
}  // namespace zevrin

namespace zevrin {
namespace {

// Video rows leave rate and channels at 0.
struct CarryCase {
    const char* format;
    AVCodecID codec;
    int rate;
    int channels;
    bool carried;
};

TEST(Containers, WhatEachCarriesIsFoundByTrying) {
    const CarryCase cases[] = {
        {"mp4", AV_CODEC_ID_H264, 0, 0, true},
        {"mp4", AV_CODEC_ID_HEVC, 0, 0, true},
        {"mpegts", AV_CODEC_ID_HEVC, 0, 0, true},
        {"matroska", AV_CODEC_ID_HEVC, 0, 0, true},
        {"flv", AV_CODEC_ID_H264, 0, 0, true},
        {"flv", AV_CODEC_ID_HEVC, 0, 0, false},
        {"mp4", AV_CODEC_ID_PCM_MULAW, 48000, 2, false},
        {"mpegts", AV_CODEC_ID_PCM_ALAW, 8000, 1, false},
        {"matroska", AV_CODEC_ID_PCM_MULAW, 48000, 2, true},
        {"matroska", AV_CODEC_ID_PCM_ALAW, 8000, 1, true},
        {"flv", AV_CODEC_ID_PCM_MULAW, 48000, 2, false},
        {"flv", AV_CODEC_ID_PCM_MULAW, 8000, 1, true},
        {"no-such-format", AV_CODEC_ID_H264, 0, 0, false},
    };
    for (const CarryCase& c : cases) {
        EXPECT_EQ(ContainerOutput::CanCarry(c.format, c.codec, c.rate, c.channels), c.carried)
            << c.format << " " << avcodec_get_name(c.codec) << " " << c.rate << " Hz " << c.channels << " ch";
    }
}

}  // namespace
}  // namespace zevrin
