// The PLAY handshake: the exact request bytes, the status test on the one
// reply read, and the UDP port announced.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>

#include "fake_device.h"
#include "session_support.h"
#include "tests/support/test_name.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Reads the request and anything that follows it before the reply, then
// accepts and stays silent.
class CapturingDevice {
public:
    CapturingDevice() {
        device.SetScript([this](Connection& c) {
            if (!c.ReadRequest()) return;
            const std::string extra = c.ReadUntilClosed(300ms);
            {
                std::lock_guard lock(mutex);
                trailing.push_back(extra);
            }
            c.Send(OkResponse());
            c.WaitForPeerClose(20s);
        });
    }
    FakeDevice device;
    std::mutex mutex;
    std::vector<std::string> trailing;
};

TEST(PlayRequest, OverTcpIsFiveLinesAndAnEmptyLine) {
    CapturingDevice capture;
    StreamRecorder recorder;
    auto session = recorder.Session(capture.device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STARTED, 1));
    stream.Stop();
    EXPECT_EQ(capture.device.Requests().at(0),
              "PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nSTREAM:0\r\nTRANSPORT:0\r\nCONTENT-LENGTH:0\r\n\r\n");
    std::lock_guard lock(capture.mutex);
    EXPECT_EQ(capture.trailing.at(0), "");
}

TEST(PlayRequest, OverUdpAnnouncesAPortInRange) {
    CapturingDevice capture;
    StreamRecorder recorder;
    auto session = recorder.Session(capture.device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_UDP));
    ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STARTED, 1));
    stream.Stop();
    const std::string request = capture.device.Requests().at(0);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(request, match,
                                 std::regex("PLAY HDMI/1\\.0\r\nAUTHORIZATION: BASIC \r\nSTREAM:0\r\nTRANSPORT:1\r\n"
                                            "RPORT:([1-9][0-9]*)\r\nCONTENT-LENGTH:0\r\n\r\n")))
        << request;
    const int port = std::stoi(match[1]);
    EXPECT_GE(port, 25000);
    EXPECT_LE(port, 44999);
    std::lock_guard lock(capture.mutex);
    EXPECT_EQ(capture.trailing.at(0), "");
}

// Handshakes in quick succession (each phase ended at once by an oversized
// datagram) draw ports from a seeded generator: not all the same, as one
// seeded by the calendar second would make them.
TEST(PlayRequest, UdpPortsDifferBetweenHandshakesInOneSecond) {
    FakeDevice device;
    device.SetScript([](Connection& c) {
        Request request;
        if (!c.ReadRequest(&request) || !c.Send(OkResponse())) return;
        UdpSender udp;
        udp.SendTo(AnnouncedPort(request.bytes), std::string(5000, 'x'));
        c.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_UDP));
    ASSERT_TRUE(device.WaitForRequests(6));
    stream.Stop();
    std::set<int> ports;
    for (const auto& request : device.Requests()) {
        const int port = AnnouncedPort(request);
        EXPECT_GE(port, 25000);
        EXPECT_LE(port, 44999);
        ports.insert(port);
    }
    EXPECT_GT(ports.size(), 1u);
    // Every phase ended at once and was followed by the next attempt.
    EXPECT_GE(recorder.Count(NETSDK_EVENT_STREAM_STOPPED), 5);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_CONNECT_FAILED), 0);
}

// Which replies start the stream. Only the first 15 characters of the one
// read count, in any letter case; 6 bytes or fewer are no reply.
struct ReplyCase {
    const char* name;
    std::string reply;
    bool accepted;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class PlayReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(PlayReply, StartsTheStreamOnlyWhenAccepted) {
    const auto& c = GetParam();
    FakeDevice device;
    device.SetScript([&](Connection& conn) {
        if (conn.ReadRequest() && conn.Send(c.reply)) conn.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    // Accepted: event 2; refused: the next attempt's event 0 after the pause.
    ASSERT_TRUE(recorder.WaitUntil([](const StreamRecorder& r) {
        return r.Count(NETSDK_EVENT_STREAM_STARTED) > 0 || r.Count(NETSDK_EVENT_STREAM_CONNECTING) > 1;
    }));
    stream.Stop();
    EXPECT_EQ(recorder.Codes().at(1), c.accepted ? NETSDK_EVENT_STREAM_STARTED : NETSDK_EVENT_STREAM_CONNECTING);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PlayReply,
    testing::Values(ReplyCase{"Ok", "HDMI/1.0 200 OK\r\n\r\n", true},
                    ReplyCase{"LowerCaseWithTrailer", "hdmi/1.0 200 ok and whatever follows", true},
                    ReplyCase{"NoLineEnd", "HDMI/1.0 200 OKAY", true},
                    ReplyCase{"OtherStatus", "HDMI/1.0 404 Not Found\r\n\r\n", false},
                    ReplyCase{"CutShort", "HDMI/1.0 200", false}, ReplyCase{"SixBytes", "HDMI/1", false}),
    zevrin::test::CaseName());

}  // namespace
}  // namespace zevrin::test
