// Frames over TCP, end to end through the worker: delivered in place from
// the session buffer, across a reconnection that splits a packet, and after
// a full buffer without a packet.
#include <gtest/gtest.h>

#include "fake_device.h"
#include "session_support.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Accepts PLAY and leaves a moment before streaming, so that the stream
// does not arrive in the read of the reply (which is not parsed).
bool Accept(Connection& c) { return c.ReadRequest() && c.Send(OkResponse()) && c.Pause(100ms); }

TEST(StreamOverTcp, FramesArriveEndToEndAcrossAReconnection) {
    const std::string key = Packet(FRAME_TYPE_KEY, 5000, FramePayload(1, 5000));
    const std::string inter = Packet(2, 5040, FramePayload(2, 700));
    const std::string split = Packet(2, 5080, FramePayload(3, 3000));
    const std::string audio = Packet(FRAME_TYPE_AUDIO, 5100, FramePayload(4, 300));

    FakeDevice device;
    device.SetScript([](Connection& c) {
        if (Accept(c)) c.WaitForPeerClose(20s);
    });
    device.PushScript([&](Connection& c) {
        if (!Accept(c)) return;
        // Inside the start window: replaced by the start picture.
        c.Send(InfoPacket(1280, 720) + Packet(2, 1000, FramePayload(0)));
        c.Send(key + inter + split.substr(0, 1000));
        c.Pause(100ms);
    });
    device.PushScript([&](Connection& c) {
        if (!Accept(c)) return;
        c.Send(split.substr(1000) + audio);
        c.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForFrames(5));
    stream.Stop();

    ASSERT_EQ(recorder.Infos().size(), 1u);
    EXPECT_EQ(recorder.Infos()[0].width, 1280);
    const auto frames = recorder.Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, FRAME_TYPE_KEY);
    EXPECT_EQ(frames[0].timestamp, 1000u);
    EXPECT_NE(frames[0].bytes, FramePayload(0));
    struct Expected {
        int type;
        uint64_t timestamp;
        std::string payload;
    };
    const Expected expected[] = {{FRAME_TYPE_KEY, 5000, FramePayload(1, 5000)},
                                 {2, 5040, FramePayload(2, 700)},
                                 {2, 5080, FramePayload(3, 3000)},
                                 {FRAME_TYPE_AUDIO, 5100, FramePayload(4, 300)}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i + 1].type, expected[i].type);
        EXPECT_EQ(frames[i + 1].timestamp, expected[i].timestamp);
        EXPECT_EQ(frames[i + 1].bytes, expected[i].payload);
        EXPECT_TRUE(frames[i + 1].inSessionBuffer);
    }
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_STARTED), 2);
}

// A header that promises more than 2 MiB never completes: the buffer fills,
// is emptied, and the stream goes on with the bytes after it.
TEST(StreamOverTcp, FullBufferWithoutPacketIsDiscarded) {
    const std::string key = Packet(FRAME_TYPE_KEY, 9000, FramePayload(7, 2000));
    FakeDevice device;
    device.SetScript([&](Connection& c) {
        if (!Accept(c)) return;
        c.Send(InfoPacket(1280, 720) + Packet(2, 1000, FramePayload(0)));
        std::string endless = Packet(2, 2000, "");
        endless.replace(8, 4, std::string("\x00\x00\x30\x00", 4));  // 3 MiB promised
        c.Send(endless + std::string(2 * 1024 * 1024 + 4096, '\0'));
        c.Send(key);
        c.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForFrames(2));
    stream.Stop();
    const auto frames = recorder.Frames();
    EXPECT_EQ(frames.at(1).timestamp, 9000u);
    EXPECT_EQ(frames.at(1).bytes, FramePayload(7, 2000));
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_STARTED), 1);
}

}  // namespace
}  // namespace zevrin::test
