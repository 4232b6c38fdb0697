// The video decoder on real H.264 and HEVC access units.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "decode_samples.h"
#include "h264_picture_size.h"
#include "player/media_decoder.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

using test::PaddedFrame;
using test::Sample;

struct PictureLog {
    std::vector<DecodedPicture> pictures;
    std::vector<uint8_t> firstLuma;  // the first row of the first picture

    static int Sink(const DecodedPicture* picture, void* userData) {
        auto* log = static_cast<PictureLog*>(userData);
        if (log->pictures.empty()) {
            log->firstLuma.assign(picture->planes[0].data, picture->planes[0].data + picture->width);
        }
        log->pictures.push_back(*picture);
        return 0;
    }
};

struct VideoCase {
    const char* name;
    int32_t codec;
    Sample sample;
};
// ctest lists the case by its name.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class VideoDecoding : public ::testing::TestWithParam<VideoCase> {};

// Every access unit yields its picture at once (no B pictures), at the size of
// the stream and not the size given at open, as 8-bit 4:2:0 in three planes.
TEST_P(VideoDecoding, EveryAccessUnitGivesItsPictureAtItsRealSize) {
    const auto frames = test::SampleFrames(GetParam().sample);
    ASSERT_EQ(frames.size(), static_cast<size_t>(test::kSamplePictures));
    ASSERT_TRUE(frames[0].key);

    DecoderPair pair;
    PictureLog log;
    ASSERT_EQ(CreateVideoDecoder(&pair, GetParam().codec, 320, 240, &PictureLog::Sink, &log), 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        PaddedFrame frame(frames[i].bytes, frames[i].key ? 1 : 2);
        EXPECT_EQ(DecodeVideoFrame(&pair, frame.get()), 1);
        EXPECT_EQ(log.pictures.size(), i + 1) << "picture of access unit " << i;
    }
    for (const DecodedPicture& picture : log.pictures) {
        EXPECT_EQ(picture.planeCount, 3);
        EXPECT_EQ(picture.width, test::kSampleWidth);
        EXPECT_EQ(picture.height, test::kSampleHeight);
        EXPECT_EQ(picture.pixelFormat, AV_PIX_FMT_YUV420P);
        EXPECT_GE(picture.planes[0].stride, test::kSampleWidth);
        for (int plane = 1; plane < 3; ++plane) {
            EXPECT_NE(picture.planes[plane].data, nullptr);
            EXPECT_GE(picture.planes[plane].stride, test::kSampleWidth / 2);
        }
    }
    // testsrc begins with bright colour bars: the luma row is not flat.
    ASSERT_EQ(log.firstLuma.size(), static_cast<size_t>(test::kSampleWidth));
    const auto [low, high] = std::minmax_element(log.firstLuma.begin(), log.firstLuma.end());
    EXPECT_GT(*high - *low, 60);
}

// A payload that is not video gives no picture and no sink call; an empty
// payload neither, and neither stops the decoder: the next unit decodes.
TEST_P(VideoDecoding, GarbageAndEmptyPayloadsAreDroppedAndDecodingGoesOn) {
    const auto frames = test::SampleFrames(GetParam().sample);
    DecoderPair pair;
    PictureLog log;
    ASSERT_EQ(CreateVideoDecoder(&pair, GetParam().codec, 176, 144, &PictureLog::Sink, &log), 1);

    ASSERT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[0].bytes, 1).get()), 1);
    ASSERT_EQ(log.pictures.size(), 1u);

    std::vector<uint8_t> garbage(3000);
    uint32_t state = 12345;
    for (auto& byte : garbage) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>((state >> 16) | 1);  // never zero: no start code
    }
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(garbage, 2).get()), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame({}, 2).get()), 1);
    EXPECT_EQ(log.pictures.size(), 1u);

    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[1].bytes, 2).get()), 1);
    EXPECT_EQ(log.pictures.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoding,
                         ::testing::Values(VideoCase{"H264FromCodec0", 0, Sample::H264},
                                           VideoCase{"H264FromCodec2", 2, Sample::H264},
                                           VideoCase{"H264FromCodec15", 15, Sample::H264},
                                           VideoCase{"HevcFromCodec1", 1, Sample::Hevc}),
                         zevrin::test::CaseName());

// Frames whose parameter sets declare a picture above the bound (more than
// 8192 pixels a side, or than 8192 x 4320 pixels) are refused before
// anything of their size is made, quietly; every frame after them is too,
// until a key frame within the bound, from which decoding goes on.
struct OversizedCase {
    const char* name;
    int32_t codec;
    Sample stream;                                                     // its first key frame is good
    std::vector<uint8_t> (*oversized)(const test::EncodedFrame& key);  // from the stream's key frame
};
void PrintTo(const OversizedCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> DeclaringMorePixels(const test::EncodedFrame& key) {
    return test::WithDeclaredPictureSize(key.bytes, 513, 271);  // 8208 x 4336
}
std::vector<uint8_t> H264TooWide(const test::EncodedFrame&) { return test::SampleFrames(Sample::H264TooWide)[0].bytes; }
std::vector<uint8_t> HevcTooWide(const test::EncodedFrame&) { return test::SampleFrames(Sample::HevcTooWide)[0].bytes; }

std::atomic<int> printableMessages{0};
void CountPrintable(void*, int level, const char*, va_list) {
    if (level >= 0 && (level & 0xff) <= av_log_get_level()) ++printableMessages;
}

class OversizedPictures : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(OversizedPictures, AreRefusedQuietlyUntilAGoodKeyFrame) {
    const auto frames = test::SampleFrames(GetParam().stream);
    ASSERT_TRUE(frames[0].key && frames[5].key && !frames[1].key);
    const auto oversized = GetParam().oversized(frames[0]);
    ASSERT_FALSE(oversized.empty());

    printableMessages = 0;
    av_log_set_callback(&CountPrintable);
    DecoderPair pair;
    PictureLog log;
    ASSERT_EQ(CreateVideoDecoder(&pair, GetParam().codec, 176, 144, &PictureLog::Sink, &log), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[0].bytes, 1).get()), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(oversized, 1).get()), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[1].bytes, 2).get()), 1);  // after it: refused
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[5].bytes, 1).get()), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(frames[6].bytes, 2).get()), 1);
    av_log_set_callback(&av_log_default_callback);
    ASSERT_EQ(log.pictures.size(), 3u);
    for (const DecodedPicture& picture : log.pictures) {
        EXPECT_EQ(picture.width, test::kSampleWidth);
        EXPECT_EQ(picture.height, test::kSampleHeight);
    }
    EXPECT_EQ(printableMessages.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, OversizedPictures,
                         ::testing::Values(OversizedCase{"H264MorePixels", 0, Sample::H264, DeclaringMorePixels},
                                           OversizedCase{"H264TooWide", 0, Sample::H264, H264TooWide},
                                           OversizedCase{"HevcTooWide", 1, Sample::Hevc, HevcTooWide}),
                         zevrin::test::CaseName());

// The largest picture within the bound decodes.
TEST(VideoDecoder, DecodesThePictureAtTheBound) {
    const auto frames = test::SampleFrames(Sample::H264);
    const auto largest = test::WithDeclaredPictureSize(frames[0].bytes, 512, 270);  // 8192 x 4320
    ASSERT_FALSE(largest.empty());
    DecoderPair pair;
    PictureLog log;
    ASSERT_EQ(CreateVideoDecoder(&pair, 0, 176, 144, &PictureLog::Sink, &log), 1);
    EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(largest, 1).get()), 1);
    ASSERT_EQ(log.pictures.size(), 1u);
    EXPECT_EQ(log.pictures[0].width, 8192);
    EXPECT_EQ(log.pictures[0].height, 4320);
}

// The player writes no diagnostics, even for a payload FFmpeg complains
// about, while the process keeps its own log level.

TEST(VideoDecoder, WritesNoDiagnostics) {
    av_log_set_callback(&CountPrintable);
    {
        DecoderPair pair;
        ASSERT_EQ(CreateVideoDecoder(&pair, 0, 176, 144, nullptr, nullptr), 1);
        const std::vector<uint8_t> noStartCode(500, 0x7f);
        EXPECT_EQ(DecodeVideoFrame(&pair, PaddedFrame(noStartCode, 1).get()), 1);
    }
    av_log_set_callback(&av_log_default_callback);
    EXPECT_EQ(printableMessages.load(), 0);
}

TEST(VideoDecoder, RefusesMissingPiecesAndASecondDecoder) {
    DecoderPair pair;
    const auto frames = test::SampleFrames(Sample::H264);
    PaddedFrame frame(frames[0].bytes, 1);
    EXPECT_EQ(DecodeVideoFrame(nullptr, frame.get()), 0);
    EXPECT_EQ(DecodeVideoFrame(&pair, frame.get()), 0);  // no decoder yet
    EXPECT_EQ(CreateVideoDecoder(nullptr, 0, 176, 144, nullptr, nullptr), 0);

    ASSERT_EQ(CreateVideoDecoder(&pair, 0, 176, 144, nullptr, nullptr), 1);
    MediaDecoder* first = pair.video;
    EXPECT_EQ(CreateVideoDecoder(&pair, 1, 176, 144, nullptr, nullptr), 0);
    EXPECT_EQ(pair.video, first);
    EXPECT_EQ(DecodeVideoFrame(&pair, nullptr), 0);
    EXPECT_EQ(DecodeVideoFrame(&pair, frame.get()), 1);  // no sink: decoded and dropped
}

}  // namespace
}  // namespace zevrin
