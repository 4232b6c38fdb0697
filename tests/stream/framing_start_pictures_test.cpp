// The built-in start pictures: each is one Annex B access unit with the
// expected units that FFmpeg decodes to a still picture of its size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "common/ffmpeg_owners.h"
#include "stream/start_pictures.h"
#include "stream/stream_framing.h"

namespace zevrin::test {
namespace {

// One row per start picture the table must hold. videoCodec 1 is treated as HEVC, and any other
// value as H.264.
struct Expected {
    int32_t videoCodec;
    int32_t width;
    int32_t height;
    int level;  // as the decoder reports it
};

// H.264 levels are reported as 10 x level, HEVC levels as 30 x level.
const Expected kExpected[] = {
    {1, 1920, 1080, 123}, {0, 1920, 1080, 42}, {1, 1280, 720, 93}, {0, 1280, 720, 31},
    {1, 720, 576, 90},    {0, 720, 576, 30},   {1, 352, 288, 60},  {0, 352, 288, 20},
};

// Builds the test name, for example "Hevc_1920x1080". Any codec but 1 is named H264.
std::string Name(const Expected& e) {
    return std::string(e.videoCodec == 1 ? "Hevc" : "H264") + "_" + std::to_string(e.width) + "x" +
           std::to_string(e.height);
}

// A linear search that needs codec, width and height all to match. The first match wins, and
// nullptr means no picture of that kind.
const StartPicture* Find(const Expected& e) {
    for (const StartPicture& picture : kStartPictures) {
        if (picture.videoCodec == e.videoCodec && picture.width == e.width && picture.height == e.height) {
            return &picture;
        }
    }
    return nullptr;
}

// Unit types in order; every unit must follow a four-byte start code.
std::vector<int> UnitTypes(const StartPicture& picture, bool hevc) {
    std::vector<int> types;
    const uint8_t* d = picture.data;
    const int32_t n = picture.size;
    EXPECT_GE(n, 5);
    EXPECT_EQ(0, std::memcmp(d, "\0\0\0\1", 4)) << "the access unit must begin with a start code";
    // Stopping at i + 3 < n keeps the type byte after a three-byte prefix inside the picture.
    for (int32_t i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // Each 00 00 01 must have a zero before it, so every unit begins with a four-byte
            // start code.
            EXPECT_TRUE(i >= 1 && d[i - 1] == 0) << "three-byte start code at " << i;
            if (i + 3 < n) {
                // HEVC keeps the unit type in bits 1 to 6 of the first header byte, and H.264 in
                // its low five bits.
                types.push_back(hevc ? (d[i + 3] >> 1) & 0x3F : d[i + 3] & 0x1F);
            }
            // Together with the loop's ++i this lands on the unit header byte, so a zero in the
            // header is not taken as a new prefix.
            i += 2;
        }
    }
    return types;
}

class StartPictureTest : public ::testing::TestWithParam<Expected> {};

TEST_P(StartPictureTest, HoldsTheTabledUnits) {
    const Expected& e = GetParam();
    const StartPicture* picture = Find(e);
    ASSERT_NE(picture, nullptr);
    const std::vector<int> expected =
        e.videoCodec == 1 ? std::vector<int>{32, 33, 34, 39, 19} : std::vector<int>{7, 8, 6, 5};
    EXPECT_EQ(UnitTypes(*picture, e.videoCodec == 1), expected);
}

TEST_P(StartPictureTest, DecodesToAStillPictureOfItsSize) {
    const Expected& e = GetParam();
    const StartPicture* picture = Find(e);
    ASSERT_NE(picture, nullptr);
    const AVCodecID id = e.videoCodec == 1 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const AVCodec* codec = avcodec_find_decoder(id);
    ASSERT_NE(codec, nullptr);
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    ASSERT_NE(context, nullptr);
    context->thread_count = 1;
    ASSERT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);

    // The decoder wants zeroed padding behind the bytes.
    std::vector<uint8_t> padded(static_cast<size_t>(picture->size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), picture->data, static_cast<size_t>(picture->size));
    AvPacketPtr packet(av_packet_alloc());
    // The packet points at the copy; its size leaves out the padding.
    packet->data = padded.data();
    packet->size = picture->size;
    ASSERT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
    // A null packet starts draining, so the decoder gives out the picture it holds. Receiving then
    // ends at end of stream instead of asking for more input.
    ASSERT_EQ(avcodec_send_packet(context.get(), nullptr), 0);

    AvFramePtr frame(av_frame_alloc());
    int pictures = 0;
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
        ++pictures;
        EXPECT_EQ(frame->width, e.width);
        EXPECT_EQ(frame->height, e.height);
        EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(frame->decode_error_flags, 0);
        // A dark picture with a light caption.
        int64_t sum = 0;
        int bright = 0;
        for (int y = 0; y < frame->height; ++y) {
            // Rows are stepped by linesize, which may exceed the width. Only the luma plane is
            // read.
            const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                sum += row[x];
                bright += row[x] > 150 ? 1 : 0;
            }
        }
        // The mean luma must stay below 60.
        EXPECT_LT(sum / (static_cast<int64_t>(frame->width) * frame->height), 60);
        // More than one pixel in 500 must be brighter than 150. For 1920x1080 that is over 4147
        // pixels.
        EXPECT_GT(bright, frame->width * frame->height / 500);
        av_frame_unref(frame.get());
    }
    // The single access unit must yield exactly one picture.
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(context->codec_id, id);
    if (e.videoCodec == 1) {
        EXPECT_EQ(context->profile, FF_PROFILE_HEVC_MAIN);
    } else {
        // FFmpeg ORs constraint flags into the H.264 profile; masking with 0xFF keeps the plain
        // Baseline value either way.
        EXPECT_EQ(context->profile & 0xFF, FF_PROFILE_H264_BASELINE);
    }
    EXPECT_EQ(context->level, e.level);
}

INSTANTIATE_TEST_SUITE_P(All, StartPictureTest, ::testing::ValuesIn(kExpected),
                         [](const auto& row) { return Name(row.param); });

TEST(SelectStartPicture, ChoosesByBothDimensionsAndCodec) {
    for (const Expected& e : kExpected) {
        // Each size is tried with its row's codec and one other. The tests expect codec 1 to pick
        // the HEVC picture and 7 or 0 to pick H.264, because every size has both.
        for (int32_t codec : {e.videoCodec, e.videoCodec == 1 ? 7 : 1}) {
            FrameInfo frame{};
            // A preset timestamp that must survive, so only type, data and length are written.
            frame.timestampLow = 77;
            ASSERT_EQ(SelectStartPicture(codec, e.width, e.height, &frame), 0);
            const StartPicture* picture = Find({codec == 1 ? 1 : 0, e.width, e.height, 0});
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(frame.type, FRAME_TYPE_KEY);
            EXPECT_EQ(frame.data, picture->data);
            EXPECT_EQ(frame.length, picture->size);
            EXPECT_EQ(frame.timestampLow, 77u);
        }
    }
}

TEST(SelectStartPicture, OtherSizesLeaveTheFrameAlone) {
    // Swapped, mixed, zero and negative dimensions all match no table entry.
    const int32_t sizes[][2] = {{1080, 1920}, {1920, 720}, {1280, 1080}, {704, 576}, {0, 0}, {-1920, -1080}};
    for (const auto& size : sizes) {
        // Every field is preset, including a non-null data pointer, so the memcmp catches any
        // write at all on failure.
        FrameInfo frame{3, 99, 5, 6, reinterpret_cast<const uint8_t*>(sizes)};
        const FrameInfo before = frame;
        EXPECT_EQ(SelectStartPicture(1, size[0], size[1], &frame), -1);
        EXPECT_EQ(0, std::memcmp(&frame, &before, sizeof frame));
    }
    // A null frame is refused with -1.
    EXPECT_EQ(SelectStartPicture(0, 352, 288, nullptr), -1);
}

}  // namespace
}  // namespace zevrin::test
