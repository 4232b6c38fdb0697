// The event sequences of a stream and their timing: connect time-out and
// pause, refusal pause, silence, a device that closes, and how long StopPlay
// takes in each state. Every case is its own test so that they run in
// parallel.
#include <gtest/gtest.h>

#include <atomic>

#include "fake_device.h"
#include "session_support.h"
#include "tests/support/test_name.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Short names for the event codes that the tests compare in order. The recorder keeps each event
// as a code together with the time it arrived.
constexpr int kConnecting = NETSDK_EVENT_STREAM_CONNECTING;
constexpr int kConnectFailed = NETSDK_EVENT_STREAM_CONNECT_FAILED;
constexpr int kStarted = NETSDK_EVENT_STREAM_STARTED;
constexpr int kStopped = NETSDK_EVENT_STREAM_STOPPED;

// A PLAY reply with a non-200 status and no body. The refusal cases expect the session to retry
// about one second later without reporting any event.
const std::string kRefusal = "HDMI/1.0 401 Unauthorized\r\n\r\n";

// Seconds from happening `from` to happening `to`. For example, events at 0.00 s and 3.05 s give
// 3.05. at() throws when fewer events were recorded, so a short sequence fails the test instead of
// reading past the end.
double Between(const std::vector<Happening>& h, size_t from, size_t to) { return Seconds(h.at(to).at - h.at(from).at); }

// The first n codes, or all of them when fewer arrived, so the start of a sequence can be compared
// while reconnection events keep coming. With 7 codes and n = 3 it gives codes 0 to 2. With 2
// codes it gives both, and the comparison then fails on length.
std::vector<int> Prefix(const std::vector<int>& codes, size_t n) {
    return {codes.begin(), codes.begin() + static_cast<long>(std::min(n, codes.size()))};
}

TEST(StreamTiming, UnreachableDeviceTimesOutAndPausesThreeSecondsEach) {
    UnreachableDevice device;
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    // The connect that takes 3 s runs on the worker, not in StartPlay.
    const auto begun = Clock::now();
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    EXPECT_LT(Clock::now() - begun, 500ms);
    ASSERT_NE(stream.get(), nullptr);
    // Two connecting events span one failed connect and one pause, about 6 s in total, so a 10 s
    // limit leaves room.
    ASSERT_TRUE(recorder.WaitForCount(kConnecting, 2, 10s));
    EXPECT_FALSE(recorder.CallbackOnCallerThread());
    const auto h = recorder.Happenings();
    ASSERT_EQ(Prefix(recorder.Codes(), 3), (std::vector<int>{kConnecting, kConnectFailed, kConnecting}));
    EXPECT_NEAR(Between(h, 0, 1), 3.0, 0.4);  // the connect time-out
    EXPECT_NEAR(Between(h, 1, 2), 3.0, 0.4);  // the pause
    stream.Stop();
    // A stream whose connect never succeeds is expected to report no closed event at all.
    EXPECT_EQ(recorder.Count(kClosed), 0);
}

TEST(StreamTiming, StopDuringPauseAfterFailedConnectReturnsWhenThePauseEnds) {
    StreamRecorder recorder;
    auto session = recorder.Session(ClosedPort());  // refused at once
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForCount(kConnectFailed, 1));
    // Index 1 is the connect failure, because index 0 is the connecting event that comes before
    // it.
    const auto failedAt = recorder.Happenings().at(1).at;
    // Stop is called 1 s into the 3 s pause. It is expected to return only when the pause runs
    // out, so the time measured from the failure stays near 3 s.
    std::this_thread::sleep_for(1s);
    stream.Stop();
    EXPECT_NEAR(Seconds(Clock::now() - failedAt), 3.0, 0.4);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kConnecting, kConnectFailed}));
}

TEST(StreamTiming, RefusedPlayRetriesAfterOneSecondWithoutEvents) {
    FakeDevice device;
    device.SetScript(Reply(kRefusal));
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    // Three connecting events need two full refusal cycles of about 1 s each.
    ASSERT_TRUE(recorder.WaitForCount(kConnecting, 3, 5s));
    stream.Stop();
    const auto h = recorder.Happenings();
    // Only connecting events appear: a refused PLAY produces no failed or started event.
    EXPECT_EQ(Prefix(recorder.Codes(), 3), (std::vector<int>{kConnecting, kConnecting, kConnecting}));
    EXPECT_NEAR(Between(h, 0, 1), 1.0, 0.3);
    EXPECT_NEAR(Between(h, 1, 2), 1.0, 0.3);
}

TEST(StreamTiming, SilenceAfterAcceptanceEndsAfterThreeSecondsAndReconnectsAtOnce) {
    FakeDevice device;
    device.SetScript(AcceptThenHold());
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    // The second connecting event comes only after the 3 s of silence, hence the longer limit.
    ASSERT_TRUE(recorder.WaitForCount(kConnecting, 2, 8s));
    stream.Stop();
    const auto h = recorder.Happenings();
    ASSERT_EQ(Prefix(recorder.Codes(), 5), (std::vector<int>{kConnecting, kStarted, kStopped, kClosed, kConnecting}));
    // The second phase was ended by StopPlay.
    EXPECT_NEAR(Between(h, 1, 2), 3.0, 0.4);
    // After the closed event the next connect follows almost at once, with no pause like the one
    // after a failed connect.
    EXPECT_LT(Between(h, 3, 4), 0.2);
    EXPECT_EQ(recorder.Count(kClosed), 2);
}

TEST(StreamTiming, DeviceClosingMidStreamEndsThePhaseAtOnce) {
    FakeDevice device;
    device.SetScript(AcceptThenHold());
    // Holds the clock's tick count as an integer so the device thread can publish the close time
    // atomically. It is turned back into a time point below.
    std::atomic<int64_t> closedAt{0};
    // This queued script serves the first connection only. Any reconnection falls back to
    // AcceptThenHold.
    device.PushScript([&](Connection& c) {
        if (!c.ReadRequest() || !c.Send(OkResponse())) return;
        c.Pause(100ms);
        for (int i = 0; i < 5; ++i) c.Send(Packet(2, 5000 + i, FramePayload(i)));
        c.Pause(300ms);
        closedAt = Clock::now().time_since_epoch().count();
        c.Close();
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForCount(kClosed, 1, 5s));
    const auto h = recorder.Happenings();
    ASSERT_EQ(Prefix(recorder.Codes(), 4), (std::vector<int>{kConnecting, kStarted, kStopped, kClosed}));
    const auto closed = Clock::time_point(Clock::duration(closedAt.load()));
    // The stopped event must follow the device's close within 0.15 s, so the close is noticed
    // directly rather than through the 3 s silence limit.
    EXPECT_LT(Seconds(h.at(2).at - closed), 0.15);
}

TEST(StreamTiming, StopWhileReceivingEndsWithinASecondAfterEventThreeAndOnClosed) {
    FakeDevice device;
    device.SetScript(AcceptThenHold());
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForCount(kStarted, 1));
    std::this_thread::sleep_for(100ms);
    // Stop returns how long it took. Below 1.3 s means the receive loop is left without waiting
    // out the silence limit.
    EXPECT_LT(stream.Stop(), 1300ms);
    // Both ran on the worker before StopPlay returned.
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{kConnecting, kStarted, kStopped, kClosed}));
}

// StopPlay while the worker waits for the PLAY reply waits for the
// handshake to end: a refusal's pause runs out; an acceptance ends with
// events 2 and 3 and onClosed but no receive loop.
struct ReplyWhileStopping {
    const char* name;
    std::string reply;
    std::vector<int> codes;
    // Lower and upper bounds, in seconds, on how long Stop may take for this reply.
    double minSeconds;
    double maxSeconds;
    // Gives gtest the case name to print in failure messages.
    friend void PrintTo(const ReplyWhileStopping& c, std::ostream* os) { *os << c.name; }
};

class StreamStopDuringHandshake : public testing::TestWithParam<ReplyWhileStopping> {};

TEST_P(StreamStopDuringHandshake, WaitsForTheHandshakeToEnd) {
    const auto& c = GetParam();
    FakeDevice device;
    device.SetScript([&](Connection& conn) {
        // Holds the reply for 300 ms, so Stop arrives while the worker is waiting for it.
        if (!conn.ReadRequest() || !conn.Pause(300ms)) return;
        conn.Send(c.reply);
        conn.WaitForPeerClose(20s);
    });
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    // Once the request is recorded, PLAY has been sent, so Stop falls inside the handshake.
    ASSERT_TRUE(device.WaitForRequests(1));
    const double took = Seconds(stream.Stop());
    EXPECT_GE(took, c.minSeconds);
    EXPECT_LE(took, c.maxSeconds);
    EXPECT_EQ(recorder.Codes(), c.codes);
}

// Refused: about 0.3 s until the reply plus the 1 s pause that follows, hence at least 1.15 s.
// Accepted: only the rest of the 300 ms delay and the events, hence 0.2 to 0.7 s.
INSTANTIATE_TEST_SUITE_P(
    Replies, StreamStopDuringHandshake,
    testing::Values(ReplyWhileStopping{"Refused", kRefusal, {kConnecting}, 1.15, 1.8},
                    ReplyWhileStopping{"Accepted", OkResponse(), {kConnecting, kStarted, kStopped, kClosed}, 0.2, 0.7}),
    zevrin::test::CaseName());

}  // namespace
}  // namespace zevrin::test
