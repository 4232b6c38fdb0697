// TCP dispatch: stream descriptions choose the start picture, the start
// window shows it, the key-frame gate holds frames back until a key frame,
// and frames are handed over in place.
#include <gtest/gtest.h>

#include "framing_fixture.h"
#include "packet_builder.h"
#include "stream/start_pictures.h"

namespace zevrin::test {
namespace {

// Looks up the picture a test expects. When none exists it records a failure and returns the first
// entry, so callers still get a reference.
const StartPicture& PictureFor(int32_t codec, int32_t width, int32_t height) {
    for (const StartPicture& picture : kStartPictures) {
        if (picture.videoCodec == codec && picture.width == width && picture.height == height) {
            return picture;
        }
    }
    ADD_FAILURE() << "no start picture " << width << "x" << height;
    return kStartPictures[0];
}

bool IsStartPicture(const DeliveredFrame& frame, const StartPicture& picture) {
    // Compares pointers, not bytes. A start-picture frame must point at the table's own data with
    // the table's size.
    return frame.info.type == FRAME_TYPE_KEY && frame.info.data == picture.data && frame.info.length == picture.size;
}

using TcpFramingTest = FramingFixture;

TEST_F(TcpFramingTest, StartWindowThenKeyFrameGate) {
    const StartPicture& picture = PictureFor(0, 1280, 720);
    // Trace: the description chooses the 1280x720 H.264 picture. 10,000 / 1000 sets base 10, and
    // quotients 10 to 12 are shown as the start picture with their own timestamps, audio included.
    // At quotient 13 the window is passed and the gate is closed, so video and audio are dropped.
    // The key frame at 14,000 opens the gate, and everything after it is delivered as sent.
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(1280, 720, 0)))
        .Packet(2, 10'000, Payload(40))  // base 10
        .Packet(FRAME_TYPE_AUDIO, 11'999, Payload(8))
        .Packet(2, 12'999, Payload(40))                // 12: last one in the window
        .Packet(2, 13'000, Payload(40, 2))             // dropped: no key frame yet
        .Packet(FRAME_TYPE_AUDIO, 13'500, Payload(8))  // dropped
        .Packet(FRAME_TYPE_KEY, 14'000, Payload(60, 3))
        .Packet(FRAME_TYPE_AUDIO, 14'020, Payload(9, 4))
        .Packet(2, 14'040, Payload(30, 5));
    // The last packet has a payload behind its header, so the whole input is consumed.
    EXPECT_EQ(ParseTcp(in.bytes()), static_cast<int32_t>(in.size()));

    ASSERT_EQ(infos_.size(), 1u);
    EXPECT_EQ(infos_[0].width, 1280);
    EXPECT_EQ(infos_[0].height, 720);
    ASSERT_EQ(frames_.size(), 6u);
    const uint32_t windowStamps[] = {10'000, 11'999, 12'999};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsStartPicture(frames_[i], picture)) << i;
        EXPECT_EQ(frames_[i].info.timestampLow, windowStamps[i]);
        EXPECT_EQ(frames_[i].info.timestampHigh, 0u);
    }
    EXPECT_EQ(frames_[3].info.type, FRAME_TYPE_KEY);
    EXPECT_EQ(frames_[3].info.timestampLow, 14'000u);
    EXPECT_EQ(frames_[3].bytes, Payload(60, 3));
    EXPECT_EQ(frames_[4].info.type, FRAME_TYPE_AUDIO);
    EXPECT_EQ(frames_[4].bytes, Payload(9, 4));
    EXPECT_EQ(frames_[5].info.type, 2);
    EXPECT_EQ(frames_[5].bytes, Payload(30, 5));
    EXPECT_TRUE(stream_.keyFrameSeen);
    EXPECT_TRUE(events_.empty());
}

TEST_F(TcpFramingTest, FramesAreHandedOverInPlace) {
    // Any non-null start picture counts as chosen. With base 1, the timestamps lie past the
    // window; the first packet is a key frame and opens the gate itself.
    stream_.startFrame.data = kStartPictures[0].data;
    stream_.windowBase = 1;
    PacketBuilder in;
    in.Noise(5).Packet(FRAME_TYPE_KEY, 1'000'000, Payload(10)).Packet(2, 1'000'040, Payload(20));
    ParseTcp(in.bytes());
    ASSERT_EQ(frames_.size(), 2u);
    // Delivered frames point into the session buffer right behind their headers: 5 bytes of noise
    // plus 24, then 10 + 24 more.
    EXPECT_EQ(frames_[0].info.data, stream_.buffer.get() + 5 + 24);
    EXPECT_EQ(frames_[1].info.data, stream_.buffer.get() + 5 + 24 + 10 + 24);
}

// 1024x768 is not a listed size. The description is neither reported nor used, no picture is
// chosen, every frame is dropped, and the base stays 0.
TEST_F(TcpFramingTest, NothingIsDeliveredBeforeAStartPictureIsChosen) {
    PacketBuilder in;
    in.Packet(FRAME_TYPE_KEY, 5'000, Payload(10))
        .Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(1024, 768, 0)))
        .Packet(FRAME_TYPE_KEY, 6'000, Payload(10))
        .Packet(FRAME_TYPE_KEY, 60'000, Payload(10));
    EXPECT_EQ(ParseTcp(in.bytes()), static_cast<int32_t>(in.size()));
    EXPECT_TRUE(infos_.empty());
    EXPECT_TRUE(frames_.empty());
    EXPECT_EQ(stream_.windowBase, 0);
}

// Without the callback even a listed size chooses no picture, so the key frame after it is
// dropped.
TEST_F(TcpFramingTest, WithoutAStreamInfoCallbackNoFrameIsDelivered) {
    stream_.request.onStreamInfo = nullptr;
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(1920, 1080, 1)))
        .Packet(FRAME_TYPE_KEY, 5'000, Payload(10));
    EXPECT_EQ(ParseTcp(in.bytes()), static_cast<int32_t>(in.size()));
    EXPECT_EQ(stream_.startFrame.data, nullptr);
    EXPECT_TRUE(frames_.empty());
}

// The description is still reported, but with no frame callback the window base is never set.
TEST_F(TcpFramingTest, WithoutAFrameCallbackFramesAreDropped) {
    stream_.request.onFrame = nullptr;
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(352, 288, 0)))
        .Packet(FRAME_TYPE_KEY, 5'000, Payload(10));
    EXPECT_EQ(ParseTcp(in.bytes()), static_cast<int32_t>(in.size()));
    EXPECT_EQ(infos_.size(), 1u);
    EXPECT_EQ(stream_.windowBase, 0);
}

// reported is whether the description reaches the callback; pictureCodec is the codec of the table
// entry expected.
struct DescriptionCase {
    int32_t width;
    int32_t height;
    int32_t videoCodec;
    bool reported;
    int32_t pictureCodec;  // of the start picture chosen
};

// Named by its fields: the record's padding bytes are not fixed.
void PrintTo(const DescriptionCase& c, std::ostream* out) {
    *out << c.width << 'x' << c.height << " codec " << c.videoCodec;
}

class TcpDescriptionTest : public FramingFixture, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(TcpDescriptionTest, ListedSizesChooseTheirPicture) {
    const DescriptionCase& c = GetParam();
    StreamInfo sent = MakeStreamInfo(c.width, c.height, c.videoCodec);
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(sent));
    EXPECT_EQ(ParseTcp(in.bytes()), static_cast<int32_t>(in.size()));
    if (!c.reported) {
        EXPECT_TRUE(infos_.empty());
        EXPECT_EQ(stream_.startFrame.data, nullptr);
        return;
    }
    ASSERT_EQ(infos_.size(), 1u);
    // The reported description must match the one sent byte for byte.
    EXPECT_EQ(0, std::memcmp(&infos_[0], &sent, sizeof sent));
    const StartPicture& picture = PictureFor(c.pictureCodec, c.width, c.height);
    EXPECT_EQ(stream_.startFrame.data, picture.data);
    EXPECT_EQ(stream_.startFrame.length, picture.size);
    EXPECT_EQ(stream_.startFrame.type, FRAME_TYPE_KEY);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TcpDescriptionTest,
    ::testing::Values(DescriptionCase{1920, 1080, 1, true, 1}, DescriptionCase{1920, 1080, 0, true, 0},
                      DescriptionCase{1280, 720, 1, true, 1}, DescriptionCase{1280, 720, 2, true, 0},
                      DescriptionCase{720, 576, 15, true, 0}, DescriptionCase{352, 288, 1, true, 1},
                      DescriptionCase{1024, 768, 0, false, 0}, DescriptionCase{1920, 1088, 0, false, 0},
                      DescriptionCase{1080, 1920, 1, false, 0}, DescriptionCase{720, 480, 0, false, 0},
                      DescriptionCase{0, 0, 0, false, 0}));

TEST_F(TcpFramingTest, DescriptionsAreReportedEveryTimeAndTheLastListedOneWins) {
    const auto hd = StreamInfoPayload(MakeStreamInfo(1280, 720, 0));
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, hd)
        .Packet(PACKET_TYPE_INFO, 0, hd)
        .Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(352, 288, 1)))
        .Packet(PACKET_TYPE_INFO, 0, StreamInfoPayload(MakeStreamInfo(1024, 768, 1)));
    ParseTcp(in.bytes());
    // Of the four descriptions, the three with listed sizes are reported, the repeated one
    // included.
    EXPECT_EQ(infos_.size(), 3u);
    // The unlisted size leaves the picture chosen before it.
    EXPECT_EQ(stream_.startFrame.data, PictureFor(1, 352, 288).data);
}

// The window covers quotients from the base to base + 2. Any quotient below the base counts as
// past the window, and the base, once set, does not move.
TEST_F(TcpFramingTest, QuotientBelowTheBaseCountsAsPastTheWindow) {
    ASSERT_EQ(SelectStartPicture(0, 720, 576, &stream_.startFrame), 0);
    PacketBuilder in;
    in.Packet(2, 50'000, Payload(4))                    // base 50, start picture
        .Packet(2, 49'999, Payload(4, 2))               // below: gate closed, dropped
        .Packet(FRAME_TYPE_KEY, 10'000, Payload(4, 3))  // below: key frame opens the gate
        .Packet(2, 0, Payload(4, 4))                    // quotient 0: past the window too
        .Packet(2, 51'000, Payload(4, 5));              // within 2 of the base: start picture again
    ParseTcp(in.bytes());
    ASSERT_EQ(frames_.size(), 4u);
    EXPECT_EQ(frames_[0].info.data, stream_.startFrame.data);
    EXPECT_EQ(frames_[1].bytes, Payload(4, 3));
    EXPECT_EQ(frames_[2].bytes, Payload(4, 4));
    EXPECT_EQ(frames_[3].info.data, stream_.startFrame.data);
    EXPECT_EQ(frames_[3].info.timestampLow, 51'000u);
    EXPECT_EQ(stream_.windowBase, 50);
}

// Quotient 0 leaves the base unset, yet those frames still show the start picture. 7,000 then sets
// base 7, and 9,999 with quotient 9 is base + 2, still inside the window.
TEST_F(TcpFramingTest, ZeroQuotientLeavesTheBaseUnset) {
    ASSERT_EQ(SelectStartPicture(1, 720, 576, &stream_.startFrame), 0);
    PacketBuilder in;
    in.Packet(2, 0, Payload(4)).Packet(2, 999, Payload(4)).Packet(2, 7'000, Payload(4)).Packet(2, 9'999, Payload(4));
    ParseTcp(in.bytes());
    EXPECT_EQ(stream_.windowBase, 7);
    ASSERT_EQ(frames_.size(), 4u);
    for (const auto& frame : frames_) {
        EXPECT_EQ(frame.info.data, stream_.startFrame.data);
    }
}

TEST_F(TcpFramingTest, WindowAndGateOutliveTheBufferBeingEmptied) {
    // What the worker does between receives: parse, move the tail forward.
    ASSERT_EQ(SelectStartPicture(0, 352, 288, &stream_.startFrame), 0);
    PacketBuilder first;
    first.Packet(2, 3'000, Payload(4)).Packet(FRAME_TYPE_KEY, 9'000, Payload(70, 9));
    // The head holds 92 bytes: the 28-byte first packet and 64 of the key packet's 94.
    std::vector<uint8_t> head(first.bytes().begin(), first.bytes().end() - 30);
    std::vector<uint8_t> tail(first.bytes().end() - 30, first.bytes().end());
    // The 4-byte packet at 3,000 sets base 3. The cut key packet is moved to the front, so 64
    // bytes remain filled.
    EXPECT_EQ(ParseTcpAndCompact(head), 28);
    EXPECT_EQ(stream_.fill, static_cast<int32_t>(head.size()) - 28);
    // The tail completes the key packet; its quotient 9 is past the window and it opens the gate.
    EXPECT_EQ(ParseTcpAndCompact(tail), 24 + 70);
    EXPECT_EQ(stream_.fill, 0);
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[1].bytes, Payload(70, 9));
}

// A description shorter than its 20 bytes reads the missing fields as 0 and
// nothing behind its packet (the buffer ends right there).
TEST_F(TcpFramingTest, ShortDescriptionReadsMissingFieldsAsZero) {
    auto wire = StreamInfoPayload(MakeStreamInfo(352, 288, 1));
    wire.resize(8);  // hasVideo, width, height; videoCodec and audio missing
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, wire);
    // The buffer holds exactly the packet and one byte, so any read past the 8-byte payload would
    // go past the buffer's end.
    UseBuffer(static_cast<int32_t>(in.size() + 1));
    auto bytes = in.bytes();
    bytes.push_back(0xFF);  // the one byte that lets the packet be examined
    // Only the packet is consumed; the extra byte stays behind.
    EXPECT_EQ(ParseTcp(bytes), static_cast<int32_t>(in.size()));
    ASSERT_EQ(infos_.size(), 1u);
    EXPECT_EQ(infos_[0].hasVideo, 1);
    EXPECT_EQ(infos_[0].width, 352);
    EXPECT_EQ(infos_[0].height, 288);
    EXPECT_EQ(infos_[0].videoCodec, 0);
    EXPECT_EQ(infos_[0].sampleRate, 0);
    EXPECT_EQ(infos_[0].audioWord, 0);
    EXPECT_EQ(infos_[0].audioCodec, 0);
    EXPECT_EQ(infos_[0].audioBits, 0);
    EXPECT_EQ(infos_[0].channelMode, 0);
    // The codec read as 0 picks the H.264 picture, though 1 was sent.
    EXPECT_EQ(stream_.startFrame.data, PictureFor(0, 352, 288).data);
}

TEST_F(TcpFramingTest, DescriptionFieldsKeepOnlyTheirBits) {
    // Each field has set bits around it, such as 0xF0 and 0xFF bytes, so a field read wider than
    // its bits would show a wrong value.
    std::vector<uint8_t> wire = {0xF1, 0xFF, 0xFF, 0xFF,  // hasVideo: bits 0..3
                                 0x00, 0x05, 0xD0, 0x02,  // 1280 x 720
                                 0xF0, 0xFF, 0xFF, 0xFF,  // videoCodec 0
                                 0x80, 0xBB, 0x34, 0x12,  // 48000, 0x1234
                                 0x52, 0xFD, 0xFF, 0xFF,  // codec 2, bits 0x15, channel mode 3
                                 0xEE, 0xEE};             // trailing bytes are ignored
    PacketBuilder in;
    in.Packet(PACKET_TYPE_INFO, 0, wire);
    ParseTcp(in.bytes());
    ASSERT_EQ(infos_.size(), 1u);
    const StreamInfo& info = infos_[0];
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    EXPECT_EQ(info.videoCodec, 0);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.audioWord, 0x1234);
    EXPECT_EQ(info.audioCodec, 2);
    EXPECT_EQ(info.audioBits, 0x15);
    EXPECT_EQ(info.channelMode, 3);
}

}  // namespace
}  // namespace zevrin::test
