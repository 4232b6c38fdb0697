// Frames over UDP, end to end through the worker: assembled and delivered
// across a reconnection, datagrams from another address ignored, an
// oversized datagram ending the phase.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "fake_device.h"
#include "session_support.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Accepts PLAY and returns the announced UDP port, or -1.
int Accept(Connection& c) {
    Request request;
    if (!c.ReadRequest(&request) || !c.Send(OkResponse())) return -1;
    return AnnouncedPort(request.bytes);
}

constexpr int kBoth = PACKET_FLAG_START | PACKET_FLAG_END;

TEST(StreamOverUdp, FramesArriveEndToEndAcrossAReconnection) {
    const std::string big = FramePayload(3, 3000);
    FakeDevice device;
    device.SetScript([](Connection& c) {
        if (Accept(c) > 0) c.WaitForPeerClose(20s);
    });
    device.PushScript([&](Connection& c) {
        const int port = Accept(c);
        if (port < 0) return;
        UdpSender udp;
        udp.SendTo(port, InfoPacket(1024, 768, 1, 1));
        udp.SendTo(port, Packet(FRAME_TYPE_KEY, 100, FramePayload(1), 2, kBoth));
        // One frame in three packets.
        udp.SendTo(port, Packet(2, 140, big.substr(0, 1000), 3, PACKET_FLAG_START));
        udp.SendTo(port, Packet(2, 140, big.substr(1000, 1000), 4, 0));
        udp.SendTo(port, Packet(2, 140, big.substr(2000), 5, PACKET_FLAG_END));
        c.Pause(100ms);
        // Ends the phase at once: larger than the datagram buffer.
        udp.SendTo(port, std::string(5000, 'x'));
        c.WaitForPeerClose(5s);
    });
    device.PushScript([&](Connection& c) {
        const int port = Accept(c);
        if (port < 0) return;
        UdpSender udp;
        // Sequence numbers start again: no loss on a new connection.
        udp.SendTo(port, Packet(FRAME_TYPE_AUDIO, 180, FramePayload(4, 300), 1, kBoth));
        udp.SendTo(port, Packet(2, 220, FramePayload(5), 2, kBoth));
        c.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_UDP));
    ASSERT_TRUE(recorder.WaitForFrames(4));
    stream.Stop();

    ASSERT_EQ(recorder.Infos().size(), 1u);
    EXPECT_EQ(recorder.Infos()[0].width, 1024);
    EXPECT_EQ(recorder.Infos()[0].videoCodec, 1);
    const auto frames = recorder.Frames();
    ASSERT_EQ(frames.size(), 4u);
    struct Expected {
        int type;
        uint64_t timestamp;
        std::string payload;
    };
    const Expected expected[] = {{FRAME_TYPE_KEY, 100, FramePayload(1)},
                                 {2, 140, big},
                                 {FRAME_TYPE_AUDIO, 180, FramePayload(4, 300)},
                                 {2, 220, FramePayload(5)}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].type, expected[i].type);
        EXPECT_EQ(frames[i].timestamp, expected[i].timestamp);
        EXPECT_EQ(frames[i].bytes, expected[i].payload);
    }
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_PACKET_LOSS), 0);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_STARTED), 2);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_CONNECT_FAILED), 0);
}

// Another local address floods the port with valid packets: none is taken,
// the gaps between the device's own datagrams do not end the phase, and once
// the device falls silent the phase ends three seconds later all the same.
TEST(StreamOverUdp, DatagramsFromAnotherAddressAreIgnored) {
#ifdef _WIN32
    if (!SecondLoopbackAddressIsKept()) GTEST_SKIP() << "datagrams from 127.0.0.2 arrive from 127.0.0.1 here (Wine)";
#endif
    std::atomic<int64_t> lastOwnAt{0};
    FakeDevice device;
    device.SetScript([](Connection& c) {
        if (Accept(c) > 0) c.WaitForPeerClose(20s);
    });
    device.PushScript([&](Connection& c) {
        const int port = Accept(c);
        if (port < 0) return;
        UdpSender own;
        UdpSender foreign("127.0.0.2");
        const auto begun = Clock::now();
        int own_sent = 0;
        uint32_t foreignSequence = 100;
        while (!c.Stopping() && Clock::now() - begun < 5s) {
            const auto elapsed = Clock::now() - begun;
            if (own_sent < 3 && elapsed >= own_sent * 700ms) {
                ++own_sent;
                own.SendTo(port, Packet(2, 1000u * own_sent, FramePayload(own_sent), own_sent, kBoth));
                lastOwnAt = Clock::now().time_since_epoch().count();
            }
            foreign.SendTo(port, Packet(FRAME_TYPE_KEY, 77, "foreign", foreignSequence++, kBoth));
            c.Pause(10ms);
        }
        c.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_UDP));
    ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STOPPED, 1, 8s));
    stream.Stop();

    const auto frames = recorder.Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frames[i].bytes, FramePayload(i + 1));
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_PACKET_LOSS), 0);
    const auto h = recorder.Happenings();
    ASSERT_EQ(h.at(2).code, NETSDK_EVENT_STREAM_STOPPED);
    const auto lastOwn = Clock::time_point(Clock::duration(lastOwnAt.load()));
    EXPECT_NEAR(Seconds(h[2].at - lastOwn), 3.0, 0.4);
}

// An incomplete packet held in the datagram buffer, then a datagram larger
// than the space left: the receive fails and the phase ends. The held bytes
// go with it, so the next connection takes datagrams of that size again.
TEST(StreamOverUdp, OversizedDatagramEndsThePhaseAndTheStreamRecovers) {
    const std::string large = FramePayload(9, 4000);  // 4024 bytes with its header
    std::atomic<int64_t> oversizedAt{0};
    FakeDevice device;
    device.SetScript([&](Connection& c) {
        const int port = Accept(c);
        if (port < 0) return;
        UdpSender udp;
        udp.SendTo(port, Packet(2, 500, large, 1, kBoth));
        c.WaitForPeerClose(20s);
    });
    device.PushScript([&](Connection& c) {
        const int port = Accept(c);
        if (port < 0) return;
        UdpSender udp;
        udp.SendTo(port, Packet(FRAME_TYPE_KEY, 100, FramePayload(1), 1, kBoth));
        // A header that promises 3000 bytes, with 100 of them.
        udp.SendTo(port, Packet(2, 200, FramePayload(2, 3000), 2, kBoth).substr(0, 124));
        c.Pause(100ms);
        oversizedAt = Clock::now().time_since_epoch().count();
        udp.SendTo(port, Packet(2, 300, large, 3, kBoth));
        c.WaitForPeerClose(5s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_UDP));
    ASSERT_TRUE(recorder.WaitForFrames(2, 5s));
    stream.Stop();

    const auto h = recorder.Happenings();
    ASSERT_GE(h.size(), 5u);
    EXPECT_EQ(h[2].code, NETSDK_EVENT_STREAM_STOPPED);
    const auto oversized = Clock::time_point(Clock::duration(oversizedAt.load()));
    EXPECT_LT(Seconds(h[2].at - oversized), 0.2);
    const auto frames = recorder.Frames();
    EXPECT_EQ(frames.at(0).bytes, FramePayload(1));
    EXPECT_EQ(frames.at(1).timestamp, 500u);
    EXPECT_EQ(frames.at(1).bytes, large);
}

}  // namespace
}  // namespace zevrin::test
