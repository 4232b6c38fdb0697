// Starting and stopping streams: arguments, ownership, threads and
// descriptors left behind, a stop from the stream's own callback.
#include <gtest/gtest.h>

#include <atomic>

#include "fake_device.h"
#include "process_counts.h"
#include "session_support.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Answers PLAY and streams frames, over TCP or UDP as asked, until the
// client goes away.
Script StreamUntilClosed() {
    return [](Connection& c) {
        Request request;
        if (!c.ReadRequest(&request) || !c.Send(OkResponse())) return;
        const std::string packet = Packet(2, 5000, FramePayload(1));
        const int port = AnnouncedPort(request.bytes);
        if (port < 0) {
            while (!c.Stopping() && c.Send(packet)) c.Pause(1ms);
            return;
        }
        UdpSender udp;
        while (!c.Stopping() && !PeerClosed(c.Fd())) {
            udp.SendTo(port, packet);
            c.Pause(1ms);
        }
    };
}

TEST(StreamSessionStart, NullArgumentsGiveNoStream) {
    StreamRecorder recorder;
    auto session = recorder.Session(ClosedPort());
    PlayRequest request = recorder.Request(STREAM_TRANSPORT_TCP);
    EXPECT_EQ(HDMI_NETSDK_StartPlay(nullptr, &request), nullptr);
    EXPECT_EQ(HDMI_NETSDK_StartPlay(session.get(), nullptr), nullptr);
    HDMI_NETSDK_StopPlay(nullptr, nullptr);
    HDMI_NETSDK_StopPlay(session.get(), nullptr);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(recorder.Codes().empty());
}

TEST(StreamSessionStart, UnsupportedTransportGivesNoStream) {
    StreamRecorder recorder;
    auto session = recorder.Session(ClosedPort());
    for (int32_t transport : {-1, 2, 7}) {
        PlayRequest request = recorder.Request(transport);
        EXPECT_EQ(HDMI_NETSDK_StartPlay(session.get(), &request), nullptr) << transport;
    }
}

TEST(StreamSessionStop, WithoutSessionDoesNothing) {
    FakeDevice device;
    device.SetScript(StreamUntilClosed());
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    RunningStream stream(session.get(), recorder.Request(STREAM_TRANSPORT_TCP));
    ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STARTED, 1));
    HDMI_NETSDK_StopPlay(nullptr, stream.get());
    // Still running: still connected and receiving.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_STOPPED), 0);
    EXPECT_LT(stream.Stop(), 1500ms);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_STOPPED), 1);
    EXPECT_EQ(recorder.Count(kClosed), 1);
}

TEST(StreamSessionStop, FromItsOwnCallbackEndsTheWorkerWithoutWaitingForItself) {
    FakeDevice device;
    device.SetScript(StreamUntilClosed());
    StreamRecorder recorder;
    auto session = recorder.Session(device.Port());
    std::atomic<StreamSession*> self{nullptr};
    recorder.onHappening = [&](int code) {
        if (code == kClosed) HDMI_NETSDK_StopPlay(session.get(), self.load());
    };
    const PlayRequest request = recorder.Request(STREAM_TRANSPORT_TCP);
    self = HDMI_NETSDK_StartPlay(session.get(), &request);
    ASSERT_NE(self.load(), nullptr);
    ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STARTED, 1));
    device.Stop();  // ends the receive phase; onClosed stops the stream
    ASSERT_TRUE(recorder.WaitForCount(kClosed, 1));
    // The worker ends and releases the stream by itself: no further cycle.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.Count(NETSDK_EVENT_STREAM_CONNECTING), 1);
    EXPECT_EQ(recorder.Count(kClosed), 1);
}

// A stream stopped from inside its frame callback, with the callback's own
// handle, by a caller that logs out as soon as the stop has returned.
struct StopInsideFrame {
    NetSession* session = nullptr;
    std::atomic<bool> stopped{false};  // StopPlay returned inside the callback
    std::atomic<bool> callbackReturned{false};
    std::atomic<int> laterCalls{0};  // callbacks and events after the stop

    void Later() {
        if (stopped.load()) ++laterCalls;
    }
    static void OnEvent(NetSession*, int32_t, void*, void* user) { static_cast<StopInsideFrame*>(user)->Later(); }
    static void OnClosed(NetSession*, StreamSession*, void* user) { static_cast<StopInsideFrame*>(user)->Later(); }
    static int OnFrame(NetSession* session, StreamSession* stream, const FrameInfo*, void* user) {
        auto* self = static_cast<StopInsideFrame*>(user);
        if (self->stopped.load()) {
            ++self->laterCalls;
            return 0;
        }
        HDMI_NETSDK_StopPlay(session, stream);
        self->stopped = true;
        // The caller logs out now, while this callback still runs.
        std::this_thread::sleep_for(200ms);
        self->callbackReturned = true;
        return 0;
    }
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo*, void*) { return 0; }
};

// The stop takes effect at once: no callback and no event of the stream
// follows it. Logout right after it waits until the worker has ended, so
// the worker never uses a freed session; nothing is left behind. The handle
// the callback stops is its own argument: the worker must not call back
// before StartPlay has stored the thread handle that the stop detaches (the
// ThreadSanitizer run checks that order).
TEST(StreamSessionStop, LogoutRightAfterAStopFromAFrameCallbackWaitsForTheWorker) {
    // The first thread start may start a sanitizer's background thread too.
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    const int descriptorsBefore = OpenDescriptorCount();
    {
        FakeDevice device;
        device.SetScript([](Connection& c) {
            Request request;
            if (!c.ReadRequest(&request) || !c.Send(OkResponse())) return;
            // The reply is read with one receive that drops whatever else came.
            c.Pause(150ms);
            // Several frames in one read: more would follow the stopping one.
            std::string burst = InfoPacket(352, 288);
            for (int n = 0; n < 8; ++n) burst += Packet(FRAME_TYPE_KEY, 5000 + n, FramePayload(n));
            c.Send(burst);
            c.WaitForPeerClose();
        });
        StopInsideFrame probe;
        const NetLoginInfo login = [&] {
            NetLoginInfo info{};
            std::snprintf(info.address, sizeof info.address, "127.0.0.1");
            info.port = device.Port();
            return info;
        }();
        NetSession* session = HDMI_NETSDK_Login(&login, &StopInsideFrame::OnEvent, &probe);
        ASSERT_NE(session, nullptr);
        PlayRequest request{};
        request.transport = STREAM_TRANSPORT_TCP;
        request.onStreamInfo = &StopInsideFrame::OnInfo;
        request.onFrame = &StopInsideFrame::OnFrame;
        request.onClosed = &StopInsideFrame::OnClosed;
        request.userData = &probe;
        ASSERT_NE(HDMI_NETSDK_StartPlay(session, &request), nullptr);

        const auto deadline = Clock::now() + 10s;
        while (!probe.stopped.load() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(probe.stopped.load());
        HDMI_NETSDK_Logout(session);
        EXPECT_TRUE(probe.callbackReturned.load()) << "Logout returned while the worker was still running";
        std::this_thread::sleep_for(300ms);  // time for anything that would still come
        EXPECT_EQ(probe.laterCalls.load(), 0);
    }
    // The worker's thread may take a moment to go after its last step.
    const auto deadline = Clock::now() + 2s;
    while (ThreadCount() > threadsBefore && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// A thousand starts and stops, half stopped at once and half while
// receiving, leave no thread and no descriptor behind (and, under
// LeakSanitizer, no memory).
TEST(StreamSessionStop, ThousandCyclesLeaveNothingBehind) {
    constexpr int kDevices = 10;
    constexpr int kCyclesPerDevice = 100;
    int threadsBefore = 0;
    int descriptorsBefore = 0;
    for (int d = 0; d <= kDevices; ++d) {
        // The first round warms up what the runtime starts once (a
        // sanitizer's background thread); counting starts after it.
        if (d == 1) {
            threadsBefore = ThreadCount();
            descriptorsBefore = OpenDescriptorCount();
        }
        FakeDevice device;
        device.SetScript(StreamUntilClosed());
        for (int i = 0; i < (d == 0 ? 4 : kCyclesPerDevice); ++i) {
            StreamRecorder recorder;
            auto session = recorder.Session(device.Port());
            const int32_t transport = i % 4 < 2 ? STREAM_TRANSPORT_TCP : STREAM_TRANSPORT_UDP;
            RunningStream stream(session.get(), recorder.Request(transport));
            ASSERT_NE(stream.get(), nullptr);
            if (i % 2 == 1) {
                ASSERT_TRUE(recorder.WaitForCount(NETSDK_EVENT_STREAM_STARTED, 1));
            }
            EXPECT_LT(stream.Stop(), 1500ms);
            const int stopped = recorder.Count(NETSDK_EVENT_STREAM_STOPPED);
            EXPECT_EQ(stopped, recorder.Count(NETSDK_EVENT_STREAM_STARTED));
            EXPECT_EQ(stopped, recorder.Count(kClosed));
        }
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

}  // namespace
}  // namespace zevrin::test
