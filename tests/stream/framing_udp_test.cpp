// UDP reassembly: frames split over packets are joined in the session buffer,
// gaps, unfinished frames and frames cut at 2 MiB raise event 4.
#include <gtest/gtest.h>

#include "framing_fixture.h"
#include "packet_builder.h"

namespace zevrin::test {
namespace {

constexpr uint32_t kStart = PACKET_FLAG_START;
constexpr uint32_t kEnd = PACKET_FLAG_END;

// Concatenates the parts in order, giving the bytes expected of a reassembled frame.
std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class UdpFramingTest : public FramingFixture {
protected:
    void SetUp() override {
        FramingFixture::SetUp();
        // Switches the fixture to UDP reassembly for every test below.
        stream_.request.transport = STREAM_TRANSPORT_UDP;
    }

    // Each packet goes in as its own datagram, as the worker receives them.
    void Send(const PacketFields& fields, const std::vector<uint8_t>& payload) {
        PacketBuilder datagram;
        datagram.Packet(fields, payload);
        // A whole datagram must always be consumed.
        EXPECT_EQ(AssembleUdp(datagram.bytes()), static_cast<int32_t>(datagram.size()));
    }

    const std::vector<uint8_t> a_ = Payload(1000, 1);
    const std::vector<uint8_t> b_ = Payload(1000, 2);
    const std::vector<uint8_t> c_ = Payload(300, 3);
};

// Type and timestamp come from the start packet, and the frame is joined at the buffer's start.
// Afterwards the fill returns to 0 and the last sequence is 9.
TEST_F(UdpFramingTest, ThreePacketsMakeOneFrame) {
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = kStart, .sequence = 7}, a_);
    Send({.type = 2, .timestamp = 40, .flags = 0, .sequence = 8}, b_);  // its own type is not looked at
    EXPECT_TRUE(frames_.empty());
    Send({.type = 3, .timestamp = 40, .flags = kEnd, .sequence = 9}, c_);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].info.type, FRAME_TYPE_KEY);
    EXPECT_EQ(frames_[0].info.timestampLow, 40u);
    EXPECT_EQ(frames_[0].info.data, stream_.buffer.get());
    EXPECT_EQ(frames_[0].bytes, Joined({a_, b_, c_}));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(stream_.fill, 0);
    EXPECT_EQ(stream_.lastSequence, 9u);
}

// Sequence 8 is missing: one loss event, and the frame arrives as a_ then c_, 1300 bytes.
TEST_F(UdpFramingTest, LostMiddlePacketGivesOneLossAndAShorterFrame) {
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = kStart, .sequence = 7}, a_);
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = kEnd, .sequence = 9}, c_);
    EXPECT_EQ(events_, std::vector<int32_t>{NETSDK_EVENT_STREAM_PACKET_LOSS});
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].bytes, Joined({a_, c_}));
}

// The jump from 8 to 10 is one loss and closing the unfinished frame is another. That frame is
// delivered first, with its own type and timestamp.
TEST_F(UdpFramingTest, LostEndPacketGivesTwoLossesAndTheUnfinishedFrameFirst) {
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = kStart, .sequence = 7}, a_);
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = 0, .sequence = 8}, b_);
    Send({.type = 2, .timestamp = 80, .flags = kStart | kEnd, .sequence = 10}, c_);
    EXPECT_EQ(CountEvents(NETSDK_EVENT_STREAM_PACKET_LOSS), 2);
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[0].info.type, FRAME_TYPE_KEY);
    EXPECT_EQ(frames_[0].info.timestampLow, 40u);
    EXPECT_EQ(frames_[0].bytes, Joined({a_, b_}));
    EXPECT_EQ(frames_[1].info.type, 2);
    EXPECT_EQ(frames_[1].info.timestampLow, 80u);
    EXPECT_EQ(frames_[1].bytes, c_);
}

// Timestamps are compared in all 64 bits. The sequence is unbroken, so the one loss is the
// unfinished frame a_. The end packet then forms a frame of its own type and timestamp.
TEST_F(UdpFramingTest, ANewTimestampBeginsAFrameWithoutTheStartFlag) {
    Send({.type = 2, .timestamp = 0x1'0000'0000ull, .flags = kStart, .sequence = 1}, a_);
    Send({.type = 3, .timestamp = 0x2'0000'0000ull, .flags = kEnd, .sequence = 2}, c_);  // high word differs
    EXPECT_EQ(events_, std::vector<int32_t>{NETSDK_EVENT_STREAM_PACKET_LOSS});
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[0].bytes, a_);
    EXPECT_EQ(frames_[1].info.type, 3);
    EXPECT_EQ(frames_[1].info.timestampHigh, 2u);
    EXPECT_EQ(frames_[1].bytes, c_);
}

struct SequenceCase {
    uint32_t first;
    uint32_t second;
    int losses;
};

class UdpSequenceTest : public UdpFramingTest, public ::testing::WithParamInterface<SequenceCase> {};

// Sequences are expected to go up by exactly one, wrapping at 32 bits. Repeats, gaps and steps
// back each count one loss, but the packet is still used.
TEST_P(UdpSequenceTest, GapsAndRepeatsAreLossesButThePacketIsUsed) {
    const SequenceCase& c = GetParam();
    Send({.type = 2, .timestamp = 1, .sequence = c.first}, a_);
    Send({.type = 2, .timestamp = 2, .sequence = c.second}, b_);
    EXPECT_EQ(CountEvents(NETSDK_EVENT_STREAM_PACKET_LOSS), c.losses);
    EXPECT_EQ(frames_.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Sequences, UdpSequenceTest,
                         ::testing::Values(SequenceCase{5, 6, 0}, SequenceCase{5, 7, 1}, SequenceCase{5, 5, 1},
                                           SequenceCase{5, 4, 1}, SequenceCase{0xFFFFFFFF, 0, 0},
                                           SequenceCase{0, 7, 0},  // 0: no previous packet
                                           SequenceCase{0xFFFFFFFE, 0, 1}));

class UdpDescriptionTest : public UdpFramingTest, public ::testing::WithParamInterface<size_t> {};

// Every description is passed on over UDP, whatever its size; one shorter than
// 20 bytes reads its missing fields as 0 (not stale bytes of the buffer).
TEST_P(UdpDescriptionTest, EveryDescriptionIsPassedOn) {
    const size_t length = GetParam();
    // Stale 0xEE bytes would show in any field that was not zeroed.
    std::fill_n(stream_.buffer.get(), 64, 0xEE);
    const StreamInfo full = MakeStreamInfo(1234, 567, 1);
    auto wire = StreamInfoPayload(full);
    // Lengths under 20 cut the description; longer ones append 0x77 bytes, which must be ignored.
    wire.resize(length, 0x77);
    Send({.type = PACKET_TYPE_INFO, .timestamp = 9, .flags = kStart | kEnd, .sequence = 1}, wire);
    ASSERT_EQ(infos_.size(), 1u);
    // A field cut by the payload's end keeps only the bytes that arrived.
    EXPECT_EQ(infos_[0].width, length >= 6 ? 1234 : (length == 5 ? (1234 & 0xFF) : 0));
    EXPECT_EQ(infos_[0].height, length >= 8 ? 567 : (length == 7 ? (567 & 0xFF) : 0));
    EXPECT_EQ(infos_[0].videoCodec, length >= 9 ? 1 : 0);
    EXPECT_EQ(infos_[0].sampleRate, length >= 14 ? 48000 : (length == 13 ? (48000 & 0xFF) : 0));
    EXPECT_EQ(infos_[0].audioCodec, length >= 17 ? 2 : 0);
    EXPECT_EQ(infos_[0].channelMode, length >= 19 ? 1 : 0);
    EXPECT_TRUE(frames_.empty());
}

INSTANTIATE_TEST_SUITE_P(PayloadLengths, UdpDescriptionTest,
                         ::testing::Values(1u, 5u, 7u, 8u, 13u, 16u, 19u, 20u, 64u));

TEST_F(UdpFramingTest, DescriptionInAFrameWithoutCallbackIsDropped) {
    stream_.request.onStreamInfo = nullptr;
    Send({.type = PACKET_TYPE_INFO, .timestamp = 9, .sequence = 1}, StreamInfoPayload(MakeStreamInfo(1, 2, 0)));
    EXPECT_TRUE(infos_.empty());
    EXPECT_TRUE(frames_.empty());
    // The dropped description leaves nothing in the buffer.
    EXPECT_EQ(stream_.fill, 0);
}

TEST_F(UdpFramingTest, FrameBeyondTwoMebibytesIsCut) {
    const auto chunk = Payload(4000, 5);
    uint32_t sequence = 1;
    Send({.type = FRAME_TYPE_KEY, .timestamp = 3, .flags = kStart, .sequence = sequence++}, chunk);
    // For a 2 MiB buffer (2,097,152 bytes) this gives 526 packets. 524 packets fill 2,096,000
    // bytes, the 525th crosses the limit and keeps 1,152 bytes, and the end packet is cut.
    const int packets = kSessionBufferSize / 4000 + 2;  // two packets too many
    for (int i = 1; i < packets - 1; ++i) {
        Send({.type = FRAME_TYPE_KEY, .timestamp = 3, .flags = 0, .sequence = sequence++}, chunk);
    }
    EXPECT_TRUE(frames_.empty());
    Send({.type = FRAME_TYPE_KEY, .timestamp = 3, .flags = kEnd, .sequence = sequence++}, chunk);
    // The packet that crossed the limit and the one after it were cut.
    EXPECT_EQ(CountEvents(NETSDK_EVENT_STREAM_PACKET_LOSS), 2);
    ASSERT_EQ(frames_.size(), 1u);
    const DeliveredFrame& frame = frames_[0];
    // The frame is capped at exactly the buffer size.
    ASSERT_EQ(frame.info.length, kSessionBufferSize);
    // Checks each 4000-byte stretch against the chunk; the last stretch is shorter.
    for (int32_t i = 0; i < kSessionBufferSize; i += 4000) {
        const auto n = std::min<int32_t>(4000, kSessionBufferSize - i);
        ASSERT_EQ(0, std::memcmp(frame.bytes.data() + i, chunk.data(), static_cast<size_t>(n))) << i;
    }
    // The stream goes on behind the cut packet.
    Send({.type = 2, .timestamp = 4, .sequence = sequence++}, c_);
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[1].bytes, c_);
}

TEST_F(UdpFramingTest, SeveralPacketsInOneCallAndATailForTheNext) {
    PacketBuilder in;
    in.Packet({.type = 2, .timestamp = 5, .flags = kStart, .sequence = 1}, a_)
        .Packet({.type = 2, .timestamp = 5, .flags = kEnd, .sequence = 2}, c_)
        .Packet({.type = 2, .timestamp = 6, .sequence = 3}, b_);
    auto bytes = in.bytes();
    bytes.resize(bytes.size() - 10);
    // The third packet misses 10 bytes and stays unconsumed. 24 + 1000 + 24 + 300 = 1348 bytes are
    // taken.
    EXPECT_EQ(AssembleUdp(bytes), static_cast<int32_t>(24 + a_.size() + 24 + c_.size()));
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].bytes, Joined({a_, c_}));
}

TEST_F(UdpFramingTest, UnfinishedFrameOfTheLastConnectionComesWithClearedFields) {
    Send({.type = FRAME_TYPE_KEY, .timestamp = 40, .flags = kStart, .sequence = 7}, a_);
    // The worker clears the assembly state at a new connection, not the fill.
    stream_.frameType = 0;
    stream_.lastSequence = 0;
    stream_.frameTimestamp = 0;
    Send({.type = 2, .timestamp = 90, .flags = kStart | kEnd, .sequence = 1}, c_);
    // With the last sequence 0 there is no gap; the one loss is the unfinished frame a_. That
    // frame still lies in the buffer and is closed with the cleared type and timestamp.
    EXPECT_EQ(events_, std::vector<int32_t>{NETSDK_EVENT_STREAM_PACKET_LOSS});
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[0].info.type, 0);
    EXPECT_EQ(frames_[0].info.timestampLow, 0u);
    EXPECT_EQ(frames_[0].bytes, a_);
    EXPECT_EQ(frames_[1].bytes, c_);
}

TEST_F(UdpFramingTest, NoStartWindowNorGateOverUdp) {
    // Without a start picture or a key frame, a plain type 2 frame is handed over at once.
    Send({.type = 2, .timestamp = 1000, .sequence = 1}, a_);
    Send({.type = FRAME_TYPE_AUDIO, .timestamp = 1001, .sequence = 2}, c_);
    ASSERT_EQ(frames_.size(), 2u);
    EXPECT_EQ(frames_[0].info.type, 2);
    EXPECT_EQ(frames_[0].bytes, a_);
    EXPECT_EQ(frames_[1].info.type, FRAME_TYPE_AUDIO);
}

}  // namespace
}  // namespace zevrin::test
