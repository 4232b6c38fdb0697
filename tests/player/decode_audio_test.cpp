// The audio decoder on real AAC and G.711 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <ostream>
#include <vector>

#include "decode_samples.h"
#include "player/media_decoder.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

using test::PaddedFrame;
using test::Sample;

struct BlockLog {
    std::vector<int32_t> byteCounts;
    std::vector<int16_t> samples;

    static int Sink(const DecodedAudio* audio, void* userData) {
        auto* log = static_cast<BlockLog*>(userData);
        EXPECT_EQ(audio->bufferCount, 1);
        log->byteCounts.push_back(audio->byteCount);
        const size_t count = static_cast<size_t>(audio->byteCount) / 2;
        const size_t at = log->samples.size();
        log->samples.resize(at + count);
        if (count > 0) std::memcpy(log->samples.data() + at, audio->samples, count * 2);
        return 0;
    }
};

struct AacCase {
    const char* name;
    Sample sample;
    int32_t channelMode;
    int32_t blockBytes;  // per 1024-sample frame
};
// ctest lists the case by its name.
void PrintTo(const AacCase& c, std::ostream* os) { *os << c.name; }

class AacDecoding : public ::testing::TestWithParam<AacCase> {};

// Every 1024-sample frame becomes one interleaved 16-bit block in the layout
// the decoder was opened with, whatever the stream carries.
TEST_P(AacDecoding, EveryFrameGivesOneBlockInTheOpenedLayout) {
    const auto frames = test::SampleFrames(GetParam().sample);
    ASSERT_GT(frames.size(), 10u);
    DecoderPair pair;
    BlockLog log;
    ASSERT_EQ(CreateAudioDecoder(&pair, 2, 48000, GetParam().channelMode, &BlockLog::Sink, &log), 1);
    for (const auto& encoded : frames) {
        EXPECT_EQ(DecodeAudioFrame(&pair, PaddedFrame(encoded.bytes, 3).get()), 1);
    }
    ASSERT_EQ(log.byteCounts.size(), frames.size());
    for (int32_t count : log.byteCounts) EXPECT_EQ(count, GetParam().blockBytes);
    // The tone is there: loud samples in the middle of the stream.
    int peak = 0;
    for (size_t i = log.samples.size() / 2; i < log.samples.size(); ++i)
        peak = std::max(peak, std::abs(log.samples[i]));
    EXPECT_GT(peak, 2000);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AacDecoding,
                         ::testing::Values(AacCase{"StereoMode1", Sample::AacStereo, 1, 4096},
                                           AacCase{"MonoMode0", Sample::AacMono, 0, 2048},
                                           AacCase{"MonoStreamIntoStereo", Sample::AacMono, 1, 4096},
                                           AacCase{"StereoStreamIntoMono", Sample::AacStereo, 0, 2048}),
                         zevrin::test::CaseName());

TEST(AacDecoder, GarbageIsDroppedAndTheNextFrameDecodes) {
    const auto frames = test::SampleFrames(Sample::AacStereo);
    DecoderPair pair;
    BlockLog log;
    ASSERT_EQ(CreateAudioDecoder(&pair, 2, 48000, 1, &BlockLog::Sink, &log), 1);
    ASSERT_EQ(DecodeAudioFrame(&pair, PaddedFrame(frames[0].bytes, 3).get()), 1);
    ASSERT_EQ(log.byteCounts.size(), 1u);

    std::vector<uint8_t> garbage(frames[1].bytes.size(), 0x5a);
    EXPECT_EQ(DecodeAudioFrame(&pair, PaddedFrame(garbage, 3).get()), 0);
    EXPECT_EQ(log.byteCounts.size(), 1u);

    EXPECT_EQ(DecodeAudioFrame(&pair, PaddedFrame(frames[1].bytes, 3).get()), 1);
    ASSERT_EQ(log.byteCounts.size(), 2u);
    EXPECT_EQ(log.byteCounts[1], 4096);
}

struct G711Case {
    const char* name;
    int32_t codec;
    Sample sample;
};
// ctest lists the case by its name.
void PrintTo(const G711Case& c, std::ostream* os) { *os << c.name; }

class G711Decoding : public ::testing::TestWithParam<G711Case> {};

// The 1 kHz tone at 8 kHz comes back: eight samples a period, ffmpeg's sine
// amplitude of 1/8 full scale, within G.711's quantisation.
TEST_P(G711Decoding, BlocksDecodeToTheKnownTone) {
    const auto& bytes = test::SampleBytes(GetParam().sample);
    DecoderPair pair;
    BlockLog log;
    ASSERT_EQ(CreateAudioDecoder(&pair, GetParam().codec, 8000, 0, &BlockLog::Sink, &log), 1);
    // 160 bytes (20 ms) and then 200, whose plane FFmpeg pads to 224 samples:
    // only the real samples may reach the sink.
    const std::vector<size_t> frameBytes = {160, 200, 160};
    size_t at = 0;
    for (size_t size : frameBytes) {
        std::vector<uint8_t> payload(bytes.begin() + at, bytes.begin() + at + size);
        EXPECT_EQ(DecodeAudioFrame(&pair, PaddedFrame(payload, 3).get()), 1);
        at += size;
    }
    ASSERT_EQ(log.byteCounts, (std::vector<int32_t>{320, 400, 320}));
    ASSERT_EQ(log.samples.size(), at);
    for (size_t n = 0; n < log.samples.size(); ++n) {
        const double expected = 32767.0 / 8 * std::sin(2 * std::numbers::pi * 1000.0 * n / 8000.0);
        ASSERT_NEAR(log.samples[n], expected, 300) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, G711Decoding,
                         ::testing::Values(G711Case{"AlawFromCodec1", 1, Sample::Alaw},
                                           G711Case{"MulawFromCodec0", 0, Sample::Mulaw},
                                           G711Case{"MulawFromCodec5", 5, Sample::Mulaw}),
                         zevrin::test::CaseName());

TEST(AudioDecoder, RefusesMissingPiecesAndASecondDecoder) {
    DecoderPair pair;
    PaddedFrame frame(std::vector<uint8_t>(160, 0xd5), 3);
    EXPECT_EQ(DecodeAudioFrame(nullptr, frame.get()), 0);
    EXPECT_EQ(DecodeAudioFrame(&pair, frame.get()), 0);
    EXPECT_EQ(CreateAudioDecoder(nullptr, 1, 8000, 0, nullptr, nullptr), 0);
    ASSERT_EQ(CreateAudioDecoder(&pair, 1, 8000, 0, nullptr, nullptr), 1);
    EXPECT_EQ(CreateAudioDecoder(&pair, 2, 48000, 1, nullptr, nullptr), 0);
    EXPECT_EQ(DecodeAudioFrame(&pair, nullptr), 0);
    EXPECT_EQ(DecodeAudioFrame(&pair, frame.get()), 1);  // no sink: decoded and dropped
}

}  // namespace
}  // namespace zevrin
