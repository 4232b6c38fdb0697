/*
 * Tests the socket transport: the state of a socket from ConnectWithTimeout and how it fails,
 * timed send and receive on a pair connected to a FakeDevice, the invalid-socket checks, and
 * BindUdpPort. Failure paths are checked for leaks by comparing OpenDescriptorCount before and
 * after. Timing expectations allow slack both ways.
 */
#include "device_client/socket_transport.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_device.h"
#include "test_util.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::FakeDevice;
using test::Stopwatch;

TEST(ConnectWithTimeout, GivesABlockingConnectedSocket) {
    FakeDevice device;
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
#ifdef _WIN32
    // Winsock cannot be asked for the mode: a blocking receive waits for its
    // SO_RCVTIMEO, where a non-blocking one would fail at once.
    ASSERT_TRUE(platform::SetIntOption(socket, SOL_SOCKET, SO_RCVTIMEO, 100));
    char byte;
    // A -1 with WSAETIMEDOUT shows the receive waited out its 100 ms, so the socket was left
    // blocking.
    EXPECT_EQ(platform::ReceiveBytes(socket, &byte, 1), -1);
    EXPECT_EQ(platform::LastSocketError(), WSAETIMEDOUT);
#else
    EXPECT_EQ(fcntl(socket, F_GETFL) & O_NONBLOCK, 0);
#endif
    EXPECT_TRUE(device.WaitForConnections(1));
    CloseSocket(socket);
    // CloseSocket takes the socket by reference and resets it to kNoSocket.
    EXPECT_EQ(socket, kNoSocket);
}

TEST(ConnectWithTimeout, ResolvesAHostName) {
    FakeDevice device;
    Socket socket = ConnectWithTimeout("localhost", device.Port(), 1000);
    EXPECT_NE(socket, kNoSocket);
    CloseSocket(socket);
}

TEST(ConnectWithTimeout, RefusedPortFailsAtOnce) {
    const int before = test::OpenDescriptorCount();
    Stopwatch watch;
    // A refused connection fails far inside the 3000 ms time-out and leaves no descriptor behind.
    EXPECT_EQ(ConnectWithTimeout("127.0.0.1", test::ClosedPort(), 3000), kNoSocket);
    EXPECT_LT(watch.ElapsedMs(), 1000);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

TEST(ConnectWithTimeout, UnresolvableHostFailsWithoutSocket) {
    const int before = test::OpenDescriptorCount();
    // The .invalid top-level domain never resolves; a null host fails the same way.
    EXPECT_EQ(ConnectWithTimeout("no-such-host.invalid", 15380, 1000), kNoSocket);
    EXPECT_EQ(ConnectWithTimeout(nullptr, 15380, 1000), kNoSocket);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

TEST(ConnectWithTimeout, SilentDeviceTimesOutAndLeavesNoSocket) {
    // This device's port never completes a connection, so the call waits out its full 700 ms.
    test::UnreachableDevice device;
    const int before = test::OpenDescriptorCount();
    Stopwatch watch;
    EXPECT_EQ(ConnectWithTimeout("127.0.0.1", device.Port(), 700), kNoSocket);
    EXPECT_GE(watch.ElapsedMs(), 650);
    EXPECT_LT(watch.ElapsedMs(), 1500);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

// A connected pair whose device side runs the given script.
class Connected : public ::testing::Test {
protected:
    void Open(test::Script script) {
        device_.SetScript(std::move(script));
        socket_ = ConnectWithTimeout("127.0.0.1", device_.Port(), 1000);
        ASSERT_NE(socket_, kNoSocket);
    }
    // Runs even when Open failed; closing kNoSocket is harmless, as the argument test shows.
    void TearDown() override { CloseSocket(socket_); }

    FakeDevice device_;
    Socket socket_ = kNoSocket;
};

TEST_F(Connected, ReceiveGivesWhatArrived) {
    Open([](test::Connection& c) {
        c.Send("hello");
        c.WaitForPeerClose();
    });
    char buffer[16] = {};
    // Five bytes arrive into a zeroed buffer, so it reads as a terminated string.
    EXPECT_EQ(ReceiveWithTimeout(socket_, buffer, sizeof buffer, 1000), 5);
    EXPECT_STREQ(buffer, "hello");
}

TEST_F(Connected, ReceiveTimesOutWithZero) {
    Open(test::Silent());
    char buffer[16];
    Stopwatch watch;
    // Silence returns 0 after the time-out; a closed peer also returns 0 but at once, so 0 alone
    // does not tell them apart.
    EXPECT_EQ(ReceiveWithTimeout(socket_, buffer, sizeof buffer, 400), 0);
    EXPECT_GE(watch.ElapsedMs(), 380);
    EXPECT_LT(watch.ElapsedMs(), 1200);
}

TEST_F(Connected, ReceiveOnClosedPeerGivesZeroAtOnce) {
    Open(test::CloseAtOnce());
    ASSERT_TRUE(device_.WaitForFinished(1));
    char buffer[16];
    Stopwatch watch;
    EXPECT_EQ(ReceiveWithTimeout(socket_, buffer, sizeof buffer, 3000), 0);
    EXPECT_LT(watch.ElapsedMs(), 500);
}

TEST_F(Connected, SendGivesTheByteCount) {
    Open(test::ReadThenClose());
    const std::string request = "GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n";
    EXPECT_EQ(SendWithTimeout(socket_, request.data(), static_cast<int32_t>(request.size()), 1000),
              static_cast<int32_t>(request.size()));
    ASSERT_TRUE(device_.WaitForRequests(1));
    EXPECT_EQ(device_.Requests().at(0), request);
}

// A peer that stops reading: the send must give up after its time-out even
// though the buffer is far larger than what the socket can hold.
TEST_F(Connected, SendToAPeerThatStopsReadingTimesOut) {
    // The device neither reads nor closes until Release, so the client's send buffers fill.
    Open([](test::Connection& c) { c.WaitForRelease(); });
    std::vector<char> big(32 * 1024 * 1024, 'x');
    Stopwatch watch;
    // 32 MiB is far more than the socket can hold, and running out the 500 ms gives 0, not -1.
    EXPECT_EQ(SendWithTimeout(socket_, big.data(), static_cast<int32_t>(big.size()), 500), 0);
    EXPECT_GE(watch.ElapsedMs(), 450);
    EXPECT_LT(watch.ElapsedMs(), 1500);
    // Lets the script end so the device can shut down.
    device_.Release();
}

// On POSIX a send to a reset connection can raise SIGPIPE, which would end the test process;
// passing requires a plain -1 instead.
TEST_F(Connected, SendToAResetPeerFailsWithoutSignal) {
    Open([](test::Connection& c) { c.Reset(); });
    ASSERT_TRUE(device_.WaitForFinished(1));
    std::vector<char> bytes(256 * 1024, 'x');
    int32_t result = 1;
    // The first send may still be taken by the kernel; a later one sees the reset.
    for (int i = 0; i < 20 && result > 0; ++i) {
        result = SendWithTimeout(socket_, bytes.data(), static_cast<int32_t>(bytes.size()), 500);
    }
    EXPECT_EQ(result, -1);
}

TEST(SocketArguments, InvalidArgumentsFail) {
    char buffer[4] = {};
    // An invalid socket fails both calls with -1 before any wait.
    EXPECT_EQ(SendWithTimeout(kNoSocket, buffer, 4, 100), -1);
    EXPECT_EQ(ReceiveWithTimeout(kNoSocket, buffer, 4, 100), -1);
    Socket none = kNoSocket;
    CloseSocket(none);
    EXPECT_EQ(none, kNoSocket);
}

TEST(BindUdpPort, BindsAFreePort) {
    Socket udp = platform::OpenSocket(SOCK_DGRAM);
    ASSERT_NE(udp, kNoSocket);
    // Port 0 lets the system choose a free port; success returns the same socket that was passed
    // in.
    Socket bound = BindUdpPort(0, udp);
    EXPECT_EQ(bound, udp);
    CloseSocket(bound);
}

TEST(BindUdpPort, TakenPortFailsAndClosesTheSocket) {
    Socket holder = platform::OpenSocket(SOCK_DGRAM);
    ASSERT_EQ(BindUdpPort(0, holder), holder);
    sockaddr_in address{};
    platform::AddressLength length = sizeof address;
    // getsockname reads back the port the system chose.
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Socket second = platform::OpenSocket(SOCK_DGRAM);
    ASSERT_NE(second, kNoSocket);
    // Binding a second socket to the taken port fails with kNoSocket, and the checks below show
    // the second socket has also been closed.
    EXPECT_EQ(BindUdpPort(ntohs(address.sin_port), second), kNoSocket);
#ifdef _WIN32
    EXPECT_EQ(platform::IntOption(second, SOL_SOCKET, SO_TYPE, -1), -1);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
#else
    // Clearing errno first ensures EBADF comes from this fcntl call.
    errno = 0;
    EXPECT_EQ(fcntl(second, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
#endif
    CloseSocket(holder);
}

}  // namespace
}  // namespace zevrin
