/*
 * Tests the control exchange against a FakeDevice over loopback: the exact bytes SendRequest
 * writes, where ReadResponse decides a response ends, the status and field parsers, and RunCommand
 * end to end. Each network test gives the device a script that plays its side of the connection,
 * connects with ConnectWithTimeout, then checks what the device recorded or what the client read.
 * The framing rule depends on chunk boundaries, so the framing script sends the next piece only
 * after WaitUntilConsumed sees the previous one taken by the client. Timing tests check a
 * Stopwatch against bounds with slack for a busy machine.
 */
#include "device_client/control_exchange.h"

#ifndef _WIN32
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <climits>
#include <string>
#include <vector>

#include "fake_device.h"
#include "test_util.h"
#include "tests/support/test_name.h"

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
    // A null body and an empty body both produce CONTENT-LENGTH:0 and no body bytes.
    const char* body;
    // The whole request the device must receive; its size is also the count SendRequest must
    // return.
    std::string expected;
};

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreExactlyTheHeaderAndBody) {
    const RequestCase& c = GetParam();
    FakeDevice device;
    device.SetScript(test::ReadThenClose());
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    EXPECT_EQ(SendRequest(socket, c.command, c.body, 1000), static_cast<int32_t>(c.expected.size()));
    // The device records requests on its own thread, so the test waits for one before reading the
    // list.
    ASSERT_TRUE(device.WaitForRequests(1));
    EXPECT_EQ(device.Requests().at(0), c.expected);
    CloseSocket(socket);
}

// Each request is "<command> HDMI/1.0", an empty BASIC authorization line, CONTENT-LENGTH equal to
// the body's byte count, a blank line, then the body. For ACTUATOR_MOVE the header is 24+23+19+2 =
// 68 bytes and the body 6+10+10 = 26, giving 94.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytes,
    ::testing::Values(RequestCase{"GetSysinfoIs65Bytes", "GET_SYSINFO", nullptr,
                                  "GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"},
                      RequestCase{"SystemResetIs66Bytes", "SYSTEM_RESET", nullptr,
                                  "SYSTEM_RESET HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"},
                      RequestCase{"ActuatorMoveIs94Bytes", "ACTUATOR_MOVE", "ID=1\r\nORIENT=2\r\nANGLE=30\r\n",
                                  "ACTUATOR_MOVE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:26\r\n\r\n"
                                  "ID=1\r\nORIENT=2\r\nANGLE=30\r\n"},
                      RequestCase{"EmptyBodyIsNoBody", "GET_VIDEOENC", "",
                                  "GET_VIDEOENC HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n"}),
    zevrin::test::CaseName());

// Pins the byte counts in the case names independently of the client: 22+23+18+2 = 65 for
// GET_SYSINFO, one more for SYSTEM_RESET.
TEST(RequestBytes, LengthsMatchTheProtocol) {
    EXPECT_EQ(std::string("GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n").size(), 65u);
    EXPECT_EQ(std::string("SYSTEM_RESET HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n").size(), 66u);
}

// A 2000-byte body makes a request SendRequest refuses: it returns -1 and writes nothing to the
// socket.
TEST(RequestBytes, RequestThatDoesNotFitIsNotSent) {
    FakeDevice device;
    device.SetScript(test::ReadThenClose());
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    const std::string body(2000, 'x');
    EXPECT_EQ(SendRequest(socket, "SET_VIDEOENC", body.c_str(), 1000), -1);
    CloseSocket(socket);
    // Waiting until the device has seen the close makes the empty request list mean nothing was
    // sent, not that nothing had arrived yet.
    ASSERT_TRUE(device.WaitForFinished(1));
    EXPECT_TRUE(device.Requests().empty());
}

// An invalid socket fails with -1 rather than attempting a send.
TEST(RequestBytes, SendOnAClosedSocketFails) { EXPECT_EQ(SendRequest(kNoSocket, "GET_SYSINFO", nullptr, 100), -1); }

// ---------------------------------------------------------------------------
// Response framing

struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;  // each arrives as a chunk of its own
    // Buffer size handed to ReadResponse; at most capacity - 1 bytes are kept, so the last byte
    // stays NUL.
    int32_t capacity;
    std::string expected;  // what the reader keeps
};

class ResponseFraming : public ::testing::TestWithParam<FramingCase> {};

// Waits until the last piece has reached the client (acknowledged: nothing
// left in the device's send queue) and the client has taken every byte
// waiting on its socket, so the next piece arrives as a chunk of its own
// however busy the machine is.
void WaitUntilConsumed(Socket deviceSocket, Socket clientSocket) {
    // At most 5000 one-millisecond polls, so a stuck wait ends after about five seconds and the
    // next piece is sent anyway.
    for (int i = 0; i < 5000; ++i) {
#ifdef _WIN32
        // Winsock has no count of unacknowledged bytes; over loopback a sent
        // piece is waiting at the client by the time send returns.
        (void)deviceSocket;
        u_long waiting = 0;
        if (ioctlsocket(clientSocket, FIONREAD, &waiting) != 0 || waiting == 0) return;
#else
        int unacknowledged = 0;
        int waiting = 0;
        // SIOCOUTQ counts bytes still unacknowledged in the device's send queue and FIONREAD the
        // bytes waiting at the client; both zero means the piece was delivered and read. An ioctl
        // error also ends the wait instead of spinning.
        if (ioctl(deviceSocket, SIOCOUTQ, &unacknowledged) != 0 || ioctl(clientSocket, FIONREAD, &waiting) != 0 ||
            (unacknowledged == 0 && waiting == 0)) {
            return;
        }
#endif
        std::this_thread::sleep_for(1ms);
    }
}

TEST_P(ResponseFraming, ReadsWhatTheRuleSays) {
    const FramingCase& c = GetParam();
    FakeDevice device;
    // Atomic because the script runs on the device thread while the test thread publishes the
    // client socket after connecting.
    std::atomic<Socket> client{kNoSocket};
    device.SetScript([&](test::Connection& connection) {
        while (client.load() == kNoSocket) std::this_thread::sleep_for(1ms);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            // Only pieces after the first wait; the first has nothing before it to be consumed.
            if (i > 0) WaitUntilConsumed(connection.Fd(), client.load());
            connection.Send(c.pieces[i]);
        }
    });  // then the device closes
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    // Publishing the socket releases the script, which has been spinning until it is set.
    client = socket;
    // Zero-filled, so the string built from the buffer ends exactly where ReadResponse stopped
    // writing.
    std::vector<char> buffer(static_cast<size_t>(c.capacity), '\0');
    const int32_t total = ReadResponse(socket, buffer.data(), c.capacity, 1000);
    EXPECT_EQ(total, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // The final byte is never filled, even in the case where the response outruns the buffer.
    EXPECT_EQ(buffer.back(), '\0');
    ASSERT_TRUE(device.WaitForFinished(1));
    CloseSocket(socket);
}

// Split 30/30/40 across three chunks in the third case below.
const std::string kBody100(100, 'b');

// Expected rule: without a usable CONTENT-LENGTH in the first chunk, reading stops after that
// chunk; with one, reading continues until header plus that many body bytes and ignores anything
// after ("TRAILING", "EF"). A negative length counts as none, output is cut to capacity - 1 (63 of
// 64), and an early close keeps what came.
INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseFraming,
    ::testing::Values(FramingCase{"NoLengthEndsWithTheHeaderChunk",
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
                      FramingCase{
                          "ResponseLongerThanTheBufferStopsAtCapacityLessOne",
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
    zevrin::test::CaseName());

// The device has no script and sends nothing, so ReadResponse returns 0 once its 300 ms wait runs
// out.
TEST(ResponseFraming, SilenceGivesNothingAfterTheWait) {
    FakeDevice device;
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    char buffer[2048] = {};
    Stopwatch watch;
    EXPECT_EQ(ReadResponse(socket, buffer, sizeof buffer, 300), 0);
    EXPECT_GE(watch.ElapsedMs(), 280);
    EXPECT_LT(watch.ElapsedMs(), 1000);
    CloseSocket(socket);
}

// The time-out bounds each wait: a device that keeps sending keeps the
// exchange going past one wait, up to the bound on the whole response.
TEST(ResponseFraming, TimeoutBoundsEachWait) {
    FakeDevice device;
    device.SetScript([](test::Connection& c) {
        // Header then one byte per chunk with 300 ms gaps: four gaps, about 1200 ms in all, each
        // shorter than the 1000 ms wait. The result is 37 header bytes + 4 = 41.
        c.SendChunks({"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:4\r\n\r\n", "1", "2", "3", "4"}, 300ms);
        // Holding the connection open makes the read end by the length, not by the close.
        c.WaitForPeerClose();
    });
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    char buffer[2048] = {};
    Stopwatch watch;
    EXPECT_EQ(ReadResponse(socket, buffer, sizeof buffer, 1000), 41);
    EXPECT_GE(watch.ElapsedMs(), 1150);  // longer than one wait
    EXPECT_STREQ(buffer, "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:4\r\n\r\n1234");
    CloseSocket(socket);
}

// A device that sends one byte just inside every wait cannot hold the reader
// longer than the bound on the whole response (twice the time-out): it
// returns what came by then. Without the bound this reply takes 9 seconds.
TEST(ResponseFraming, TrickledReplyIsCutAtTwiceTheTimeout) {
    FakeDevice device;
    device.SetScript([](test::Connection& c) {
        // The header is 17+19+2 = 38 bytes; forty one-byte chunks at 225 ms would take 9000 ms.
        std::vector<std::string> pieces{"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:40\r\n\r\n"};
        pieces.insert(pieces.end(), 40, "x");
        c.SendChunks(pieces, 225ms);
        c.WaitForPeerClose();
    });
    Socket socket = ConnectWithTimeout("127.0.0.1", device.Port(), 1000);
    ASSERT_NE(socket, kNoSocket);
    char buffer[2048] = {};
    Stopwatch watch;
    const int32_t total = ReadResponse(socket, buffer, sizeof buffer, 300);
    // The whole-response bound is 2 × 300 = 600 ms, by which about two bytes have trickled in,
    // hence a total between 38 and 48.
    EXPECT_GE(watch.ElapsedMs(), 550);
    EXPECT_LT(watch.ElapsedMs(), 1500);
    EXPECT_GT(total, 38);       // the header and what trickled in before the bound
    EXPECT_LT(total, 38 + 10);  // far from the whole body
    // The status line arrived whole, so the cut reply still passes the status check.
    EXPECT_TRUE(IsStatusOk(buffer, total));
    CloseSocket(socket);
}

// ---------------------------------------------------------------------------
// Status test and value parsing: pure functions, one table each.

TEST(StatusLine, IsJudgedByTheFirstFifteenCharacters) {
    struct Case {
        const char* text;
        int32_t count;
        bool ok;
    };
    // Cases show the first 15 characters compared without regard to case, extra text after "OK"
    // accepted, any count of 6 or less rejected whatever the text, and a 14-character line,
    // another status or another protocol name rejected.
    const Case cases[] = {
        {"HDMI/1.0 200 OK\r\n\r\n", 19, true},   {"hdmi/1.0 200 ok\r\n\r\n", 19, true},
        {"HDMI/1.0 200 OKAY\r\n\r\n", 21, true}, {"HDMI/1", 6, false},
        {"HDMI/1.0 200 OK", 6, false},  // a count of 6 or less is no response
        {"HDMI/1.0 200 O", 14, false},           {"HDMI/1.0 401 Unauthorized\r\n\r\n", 29, false},
        {"HTTP/1.0 200 OK\r\n\r\n", 19, false},  {"", 0, false},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        // Copying at most 63 bytes into the zeroed 64 keeps the buffer terminated.
        std::strncpy(buffer, c.text, sizeof buffer - 1);
        EXPECT_EQ(IsStatusOk(buffer, c.count), c.ok) << c.text << " / " << c.count;
    }
    // A null buffer is rejected even with a large count.
    EXPECT_FALSE(IsStatusOk(nullptr, 100));
}

TEST(NumberField, ReadsLikeStrtolSaturatedTo32Bits) {
    struct Case {
        const char* text;  // begins with the key
        int32_t expected;
    };
    // Parsing after the key follows strtol in base 10: leading blanks and a sign are skipped,
    // digits stop at the first non-digit (so "0x1F" gives 0), no digits give 0, and out-of-range
    // values saturate to INT32_MAX or INT32_MIN.
    const Case cases[] = {
        {"WIDTH=1920\r\n", 1920},
        {"WIDTH= 1920\r\n", 1920},
        {"WIDTH=\t+7\r\n", 7},
        {"WIDTH=-42\r\n", -42},
        {"WIDTH=12abc\r\n", 12},
        {"WIDTH=abc\r\n", 0},
        {"WIDTH=\r\n", 0},
        {"WIDTH=", 0},
        {"WIDTH=0x1F\r\n", 0},
        {"WIDTH=-\r\n", 0},
        {"WIDTH=2147483647\r\n", INT32_MAX},
        {"WIDTH=2147483648\r\n", INT32_MAX},
        {"WIDTH=99999999999999999999999\r\n", INT32_MAX},
        {"WIDTH=-2147483648\r\n", INT32_MIN},
        {"WIDTH=-99999999999999999999999\r\n", INT32_MIN},
    };
    for (const Case& c : cases) {
        // The 12345 sentinel shows every case writes the output, including those with no digits.
        int32_t value = 12345;
        ParseNumberField("WIDTH=", c.text, &value);
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST(TextField, TakesTheValueUpToCrLfCutTo31) {
    struct Case {
        std::string text;  // begins with the key
        std::string expected;
        bool ok;
    };
    // The value runs up to the first "\r\n" with spaces and tabs kept; text with no CRLF (end of
    // string or a bare "\n") fails, and values over 31 characters are cut to 31.
    const Case cases[] = {
        {"MODEL=ZV-100\r\nSERIAL=1\r\n", "ZV-100", true},
        {"MODEL=\r\n", "", true},
        {"MODEL=ZV 100 rev\tB\r\n", "ZV 100 rev\tB", true},
        {"MODEL=ZV-100", "", false},
        {"MODEL=ZV-100\n", "", false},
        {"MODEL=" + std::string(31, 'a') + "\r\n", std::string(31, 'a'), true},
        {"MODEL=" + std::string(32, 'a') + "\r\n", std::string(31, 'a'), true},
        {"MODEL=" + std::string(500, 'a') + "\r\n", std::string(31, 'a'), true},
    };
    for (const Case& c : cases) {
        char field[32];
        // Filling with 'q' means a failing case passes only if the field is left as an empty
        // terminated string.
        std::memset(field, 'q', sizeof field);
        EXPECT_EQ(ParseTextField("MODEL=", c.text.c_str(), field), c.ok) << c.text;
        EXPECT_EQ(std::string(field), c.expected) << c.text;
    }
}

// ---------------------------------------------------------------------------
// RunCommand

TEST(RunCommand, AcceptedResponseIsLeftTerminatedInTheBuffer) {
    FakeDevice device;
    device.SetScript(test::Reply(test::OkResponse("A=1\r\n")));
    char response[2048];
    // The 'q' fill shows the accepted response is NUL-terminated right after its last byte.
    std::memset(response, 'q', sizeof response);
    EXPECT_TRUE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    EXPECT_STREQ(response, test::OkResponse("A=1\r\n").c_str());
}

TEST(RunCommand, RefusalFails) {
    FakeDevice device;
    // Any status other than 200 OK makes RunCommand return false.
    device.SetScript(test::Reply("HDMI/1.0 500 ERROR\r\n\r\n"));
    char response[2048];
    EXPECT_FALSE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
}

// Four scripts for four calls, expected in push order: an OK reply, a malformed reply, no reply,
// and an immediate close. Only the first call succeeds.
TEST(RunCommand, ClosesItsConnectionOnEveryPath) {
    FakeDevice device;
    device.PushScript(test::Reply(test::OkResponse()));
    device.PushScript(test::Reply("NO"));
    device.PushScript(test::ReadThenClose());
    device.PushScript(test::CloseAtOnce());
    const int before = test::OpenDescriptorCount();
    char response[2048];
    EXPECT_TRUE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(RunCommand("127.0.0.1", device.Port(), "GET_AUDIOSRC", nullptr, response, sizeof response, 1000));
    }
    // Every connection was closed by the client: the device sees each end.
    EXPECT_TRUE(device.WaitForFinished(4));
    // An unchanged descriptor count shows no socket was leaked on any path.
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace zevrin
