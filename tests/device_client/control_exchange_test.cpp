#include "device_client/control_exchange.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <climits>
#include <string>
#include <vector>

#include "fake_device.h"
#include "test_util.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::FakeDevice;
using test::Stopwatch;

// ---------------------------------------------------------------------------
// Request bytes

struct RequestCase {
    const char* name;
    const char* command;
    const char* body;
    std::string expected;
};

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreExactlyTheHeaderAndBody) {
    const RequestCase& c = GetParam();
    FakeDevice device;
    device.SetScript(test::ReadThenClose());
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_GE(socket, 0);
    EXPECT_EQ(SendRequest(socket, c.command, c.body, 1000), static_cast<int32_t>(c.expected.size()));
    ASSERT_TRUE(device.WaitForRequests(1));
    EXPECT_EQ(device.Requests().at(0), c.expected);
    CloseSocket(socket);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytes,
    ::testing::Values(
        RequestCase{"GetSysinfoIs65Bytes", "GET_SYSINFO", nullptr,
                    "GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"},
        RequestCase{"SystemResetIs66Bytes", "SYSTEM_RESET", nullptr,
                    "SYSTEM_RESET HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"},
        RequestCase{"ActuatorMoveIs94Bytes", "ACTUATOR_MOVE", "ID=1\r\nORIENT=2\r\nANGLE=30\r\n",
                    "ACTUATOR_MOVE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:26\r\n\r\n"
                    "ID=1\r\nORIENT=2\r\nANGLE=30\r\n"},
        RequestCase{"EmptyBodyIsNoBody", "GET_VIDEOENC", "",
                    "GET_VIDEOENC HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(RequestBytes, LengthsMatchTheProtocol) {
    EXPECT_EQ(std::string("GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n").size(), 65u);
    EXPECT_EQ(std::string("SYSTEM_RESET HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n").size(), 66u);
}

TEST(RequestBytes, RequestThatDoesNotFitIsNotSent) {
    FakeDevice device;
    device.SetScript(test::ReadThenClose());
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_GE(socket, 0);
    const std::string body(2000, 'x');
    EXPECT_EQ(SendRequest(socket, "SET_VIDEOENC", body.c_str(), 1000), -1);
    CloseSocket(socket);
    ASSERT_TRUE(device.WaitForFinished(1));
    EXPECT_TRUE(device.Requests().empty());
}

TEST(RequestBytes, SendOnAClosedSocketFails) {
    EXPECT_EQ(SendRequest(kNoSocket, "GET_SYSINFO", nullptr, 100), -1);
}

// ---------------------------------------------------------------------------
// Response framing

struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;  // each arrives as a chunk of its own
    int32_t capacity;
    std::string expected;             // what the reader keeps
};

class ResponseFraming : public ::testing::TestWithParam<FramingCase> {};

// Waits until the last piece has reached the client (acknowledged: nothing
// left in the device's send queue) and the client has taken every byte
// waiting on its socket, so the next piece arrives as a chunk of its own
// however busy the machine is.
void WaitUntilConsumed(int deviceSocket, int clientSocket) {
    for (int i = 0; i < 5000; ++i) {
        int unacknowledged = 0;
        int waiting = 0;
        if (ioctl(deviceSocket, SIOCOUTQ, &unacknowledged) != 0 || ioctl(clientSocket, FIONREAD, &waiting) != 0 ||
            (unacknowledged == 0 && waiting == 0)) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

TEST_P(ResponseFraming, ReadsWhatTheRuleSays) {
    const FramingCase& c = GetParam();
    FakeDevice device;
    std::atomic<int> client{-1};
    device.SetScript([&](test::Connection& connection) {
        while (client.load() < 0) std::this_thread::sleep_for(1ms);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) WaitUntilConsumed(connection.Fd(), client.load());
            connection.Send(c.pieces[i]);
        }
    });  // then the device closes
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_GE(socket, 0);
    client = socket;
    std::vector<char> buffer(static_cast<size_t>(c.capacity), '\0');
    const int32_t total = ReadResponse(socket, buffer.data(), c.capacity, 1000);
    EXPECT_EQ(total, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    EXPECT_EQ(buffer.back(), '\0');
    ASSERT_TRUE(device.WaitForFinished(1));
    CloseSocket(socket);
}

const std::string kBody100(100, 'b');

INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseFraming,
    ::testing::Values(
        FramingCase{"NoLengthEndsWithTheHeaderChunk",
                    {"HDMI/1.0 200 OK\r\n\r\nWIDTH=1920\r\n", "HEIGHT=1080\r\n"},
                    2048,
                    "HDMI/1.0 200 OK\r\n\r\nWIDTH=1920\r\n"},
        FramingCase{"FirstChunkInsideTheHeaderIsAllThatIsRead",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LEN", "GTH:0\r\n\r\n"},
                    2048,
                    "HDMI/1.0 200 OK\r\nCONTENT-LEN"},
        FramingCase{"BodyInThreeChunksIsReadToItsLength",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:100\r\n\r\n" + kBody100.substr(0, 30),
                     kBody100.substr(30, 30), kBody100.substr(60), "TRAILING"},
                    2048,
                    "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:100\r\n\r\n" + kBody100},
        FramingCase{"LengthAfterBlanksIsRead",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:  4\r\n\r\nAB", "CD", "EF"},
                    2048,
                    "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:  4\r\n\r\nABCD"},
        FramingCase{"ResponseLongerThanTheBufferStopsAtCapacityLessOne",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:1000\r\n\r\n" + std::string(1000, 'z')},
                    64,
                    ("HDMI/1.0 200 OK\r\nCONTENT-LENGTH:1000\r\n\r\n" + std::string(1000, 'z')).substr(0, 63)},
        FramingCase{"PeerClosingEarlyKeepsWhatCame",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:10\r\n\r\n12345"},
                    2048,
                    "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:10\r\n\r\n12345"},
        FramingCase{"NegativeLengthEndsWithTheHeaderChunk",
                    {"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:-5\r\n\r\nAB", "CD"},
                    2048,
                    "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:-5\r\n\r\nAB"}),
    [](const auto& info) { return info.param.name; });

TEST(ResponseFraming, SilenceGivesNothingAfterTheWait) {
    FakeDevice device;
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_GE(socket, 0);
    char buffer[2048] = {};
    Stopwatch watch;
    EXPECT_EQ(ReadResponse(socket, buffer, sizeof buffer, 300), 0);
    EXPECT_GE(watch.ElapsedMs(), 280);
    EXPECT_LT(watch.ElapsedMs(), 1000);
    CloseSocket(socket);
}

// The time-out bounds each wait, not the whole response: a device that keeps
// sending keeps the exchange going past it. The upgrade's three-minute verdict
// wait is this same rule with a longer time-out.
TEST(ResponseFraming, TimeoutBoundsEachWaitNotTheWhole) {
    FakeDevice device;
    device.SetScript([](test::Connection& c) {
        c.SendChunks({"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:4\r\n\r\n", "1", "2", "3", "4"}, 200ms);
        c.WaitForPeerClose();
    });
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_GE(socket, 0);
    char buffer[2048] = {};
    Stopwatch watch;
    EXPECT_EQ(ReadResponse(socket, buffer, sizeof buffer, 500), 41);
    EXPECT_GE(watch.ElapsedMs(), 750);  // longer than one wait
    EXPECT_STREQ(buffer, "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:4\r\n\r\n1234");
    CloseSocket(socket);
}

// ---------------------------------------------------------------------------
// Status test

struct StatusCase {
    const char* text;
    int32_t count;
    bool ok;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLine, IsJudgedByTheFirstFifteenCharacters) {
    char buffer[64] = {};
    std::strncpy(buffer, GetParam().text, sizeof buffer - 1);
    EXPECT_EQ(IsStatusOk(buffer, GetParam().count), GetParam().ok) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusLine,
                         ::testing::Values(StatusCase{"HDMI/1.0 200 OK\r\n\r\n", 19, true},
                                           StatusCase{"hdmi/1.0 200 ok\r\n\r\n", 19, true},
                                           StatusCase{"HDMI/1.0 200 OKAY\r\n\r\n", 21, true},
                                           StatusCase{"HDMI/1", 6, false},
                                           StatusCase{"HDMI/1.0 200 OK", 6, false},
                                           StatusCase{"HDMI/1.0 200 O", 14, false},
                                           StatusCase{"HDMI/1.0 401 Unauthorized\r\n\r\n", 29, false},
                                           StatusCase{"HTTP/1.0 200 OK\r\n\r\n", 19, false},
                                           StatusCase{"", 0, false}));

TEST(StatusLine, NullBufferIsNoResponse) { EXPECT_FALSE(IsStatusOk(nullptr, 100)); }

// ---------------------------------------------------------------------------
// Value parsing

struct NumberCase {
    const char* text;  // begins with the key
    int32_t expected;
};

class NumberField : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberField, ReadsLikeStrtolSaturatedTo32Bits) {
    int32_t value = 12345;
    ParseNumberField("WIDTH=", GetParam().text, &value);
    EXPECT_EQ(value, GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberField,
                         ::testing::Values(NumberCase{"WIDTH=1920\r\n", 1920}, NumberCase{"WIDTH= 1920\r\n", 1920},
                                           NumberCase{"WIDTH=\t+7\r\n", 7}, NumberCase{"WIDTH=-42\r\n", -42},
                                           NumberCase{"WIDTH=12abc\r\n", 12}, NumberCase{"WIDTH=abc\r\n", 0},
                                           NumberCase{"WIDTH=\r\n", 0}, NumberCase{"WIDTH=", 0},
                                           NumberCase{"WIDTH=0x1F\r\n", 0}, NumberCase{"WIDTH=-\r\n", 0},
                                           NumberCase{"WIDTH=2147483647\r\n", INT32_MAX},
                                           NumberCase{"WIDTH=2147483648\r\n", INT32_MAX},
                                           NumberCase{"WIDTH=99999999999999999999999\r\n", INT32_MAX},
                                           NumberCase{"WIDTH=-2147483648\r\n", INT32_MIN},
                                           NumberCase{"WIDTH=-99999999999999999999999\r\n", INT32_MIN}));

struct TextCase {
    std::string text;  // begins with the key
    std::string expected;
    bool ok;
};

class TextField : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextField, TakesTheValueUpToCrLfCutTo31) {
    char field[32];
    std::memset(field, 'q', sizeof field);
    EXPECT_EQ(ParseTextField("MODEL=", GetParam().text.c_str(), field), GetParam().ok);
    EXPECT_EQ(std::string(field), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextField,
                         ::testing::Values(TextCase{"MODEL=ZV-100\r\nSERIAL=1\r\n", "ZV-100", true},
                                           TextCase{"MODEL=\r\n", "", true},
                                           TextCase{"MODEL=ZV 100 rev\tB\r\n", "ZV 100 rev\tB", true},
                                           TextCase{"MODEL=ZV-100", "", false},
                                           TextCase{"MODEL=ZV-100\n", "", false},
                                           TextCase{"MODEL=" + std::string(31, 'a') + "\r\n", std::string(31, 'a'), true},
                                           TextCase{"MODEL=" + std::string(32, 'a') + "\r\n", std::string(31, 'a'), true},
                                           TextCase{"MODEL=" + std::string(500, 'a') + "\r\n", std::string(31, 'a'), true}));

// ---------------------------------------------------------------------------
// RunCommand

TEST(RunCommand, AcceptedResponseIsLeftTerminatedInTheBuffer) {
    FakeDevice device;
    device.SetScript(test::Reply(test::OkResponse("A=1\r\n")));
    char response[2048];
    std::memset(response, 'q', sizeof response);
    EXPECT_TRUE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    EXPECT_STREQ(response, test::OkResponse("A=1\r\n").c_str());
}

TEST(RunCommand, RefusalFails) {
    FakeDevice device;
    device.SetScript(test::Reply("HDMI/1.0 500 ERROR\r\n\r\n"));
    char response[2048];
    EXPECT_FALSE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
}

TEST(RunCommand, ClosesItsConnectionOnEveryPath) {
    FakeDevice device;
    device.PushScript(test::Reply(test::OkResponse()));
    device.PushScript(test::Reply("NO"));
    device.PushScript(test::ReadThenClose());
    device.PushScript(test::CloseAtOnce());
    const int before = test::OpenFdCount();
    char response[2048];
    EXPECT_TRUE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    }
    // Every connection was closed by the client: the device sees each end.
    EXPECT_TRUE(device.WaitForFinished(4));
    EXPECT_EQ(test::OpenFdCount(), before);
}

}  // namespace
}  // namespace zevrin
