// zevrin-device over raw sockets: replies are single complete messages, bad
// requests are refused, silent clients block nobody, signals end it cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "tool_process.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// A plain blocking TCP connection to the device on the loopback address; the socket closes when
// the object goes away, so each scope ends its own connection.
class Connection {
public:
    // When connect fails, the socket is closed and fd_ is set to -1, so ok() is false and the test
    // can stop there instead of using a dead descriptor.
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process.
    // A failed ASSERT here returns only from send, so the calling test carries on after recording
    // the failure.
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // One read, as the client's PLAY handshake does.
    std::string readOnce(int timeoutMs = 3000) {
        // An empty result means a timeout, a poll error, end of stream or a recv error alike;
        // callers cannot tell these apart. At most 4096 bytes come back per call.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        char buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    // Everything until the device closes.
    std::string readAll(int timeoutMs = 3000) {
        std::string all;
        // Stops at the first empty read, so a device that stays silent for timeoutMs without
        // closing also ends the loop, after that delay.
        for (;;) {
            std::string chunk = readOnce(timeoutMs);
            if (chunk.empty()) return all;
            all += chunk;
        }
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Frames a request as the device expects: command and protocol tag, an empty BASIC authorization
// and a CONTENT-LENGTH equal to the body size; Request("SET_VIDEOENC", "WIDTH=99999\r\n")
// announces 13.
std::string Request(const std::string& command, const std::string& body = {}) {
    return command + " HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:" + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(DeviceProtocol, FirstLineNamesTheChosenPort) {
    Device device;
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device.firstLine(), "zevrin-device listening on 127.0.0.1:" + std::to_string(device.port()));
    EXPECT_EQ(device.stop(), 0) << "SIGTERM ends the device cleanly";
}

TEST(DeviceProtocol, EachReplyArrivesInOneReadWithItsLength) {
    Device device({"--video", "352x288"});
    ASSERT_TRUE(device.ok());
    // A new connection for each command checks that every reply fits in one read, as the client's
    // single read needs.
    for (const char* command : {"GET_VIDEOSRC", "GET_SYSINFO", "GET_VIDEOENC", "GET_AUDIOSRC", "GET_AUDIOENC"}) {
        Connection c(device.port());
        ASSERT_TRUE(c.ok());
        c.send(Request(command));
        const std::string reply = c.readOnce();
        ASSERT_EQ(reply.rfind("HDMI/1.0 200 OK\r\nCONTENT-LENGTH:", 0), 0u) << command << ": " << reply;
        const size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // The prefix checked above is 32 characters long, so the number after it starts at offset
        // 32.
        const long length = std::atol(reply.c_str() + 32);
        // The header end, plus the four bytes of the blank line, plus the announced length must
        // equal the whole read. With length 40 written at offsets 32 and 33, end is 34 and the
        // reply must hold exactly 78 bytes.
        EXPECT_EQ(reply.size(), end + 4 + static_cast<size_t>(length)) << command;
        // The body itself ends with a line break.
        EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n") << command;
    }
}

TEST(DeviceProtocol, BadRequestsAreRefusedAndTheDeviceKeepsServing) {
    Device device;
    ASSERT_TRUE(device.ok());
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    } cases[] = {
        {"no protocol tag", "GET_VIDEOENC\r\n\r\n", "HDMI/1.0 400 "},
        {"other protocol", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HDMI/1.0 400 "},
        {"negative length", "GET_VIDEOENC HDMI/1.0\r\nCONTENT-LENGTH:-5\r\n\r\n", "HDMI/1.0 400 "},
        {"length not a number", "GET_VIDEOENC HDMI/1.0\r\nCONTENT-LENGTH:ten\r\n\r\n", "HDMI/1.0 400 "},
        {"header line without colon", "GET_VIDEOENC HDMI/1.0\r\nnonsense\r\n\r\n", "HDMI/1.0 400 "},
        {"unknown command", Request("FORMAT_DISK"), "HDMI/1.0 501 "},
        {"body too large", "SET_VIDEOENC HDMI/1.0\r\nCONTENT-LENGTH:10000000\r\n\r\n", "HDMI/1.0 400 "},
        {"setting out of range", Request("SET_VIDEOENC", "WIDTH=99999\r\n"), "HDMI/1.0 400 "},
        {"setting not a number", Request("SET_AUDIOENC", "SAMPLES=many\r\n"), "HDMI/1.0 400 "},
        {"empty setting body", Request("SET_VIDEOENC"), "HDMI/1.0 400 "},
        {"actuator without angle", Request("ACTUATOR_MOVE", "ID=1\r\nORIENT=2\r\n"), "HDMI/1.0 400 "},
        {"UDP play without port", "PLAY HDMI/1.0\r\nTRANSPORT:1\r\nCONTENT-LENGTH:0\r\n\r\n", "HDMI/1.0 400 "},
        {"header too long", "GET_VIDEOENC HDMI/1.0\r\nX:" + std::string(9000, 'a'), "HDMI/1.0 400 "},
    };
    // Each malformed request gets its own connection. readAll returns once the device closes it or
    // stays silent for 3 s.
    for (const Case& c : cases) {
        Connection conn(device.port());
        ASSERT_TRUE(conn.ok());
        conn.send(c.bytes);
        const std::string reply = conn.readAll();
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.name << ": " << reply;
    }
    // A last well-formed request shows that none of the refusals above stopped the server.
    Connection after(device.port());
    after.send(Request("GET_SYSINFO"));
    EXPECT_EQ(after.readAll().rfind("HDMI/1.0 200 OK", 0), 0u);
}

TEST(DeviceProtocol, SilentClientsDoNotBlockOthers) {
    Device device;
    ASSERT_TRUE(device.ok());
    // The eight connections stay open until the test ends, each holding a request with no header
    // terminator.
    std::vector<std::unique_ptr<Connection>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<Connection>(device.port()));
        silent.back()->send("GET_VID");  // a request that never ends
    }
    const auto start = std::chrono::steady_clock::now();
    // The CLI must get its reply within 3 s while those eight are still pending.
    RunResult r = RunCli(device.port(), {"get", "video"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(DeviceProtocol, IncompleteUpgradeIsRefusedAndLogged) {
    Device device;
    ASSERT_TRUE(device.ok());
    {
        // 600 of the announced 1000 bytes are sent, then the write side is shut so the device sees
        // end of stream instead of waiting for more.
        Connection c(device.port());
        c.send("UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:1000\r\n\r\n" + std::string(600, 'x'));
        shutdown(c.fd(), SHUT_WR);
        EXPECT_EQ(c.readAll().rfind("HDMI/1.0 400 ", 0), 0u);
    }
    // The connection is already closed at the end of the block above; the log line must name both
    // counts.
    EXPECT_TRUE(device.waitForLog("incomplete: 600 of 1000 bytes", 2)) << device.log();
}

TEST(DeviceProtocol, PlayReplyComesAloneBeforeTheStream) {
    Device device({"--video", "352x288"});
    ASSERT_TRUE(device.ok());
    Connection c(device.port());
    c.send("PLAY HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nSTREAM:0\r\nTRANSPORT:0\r\nCONTENT-LENGTH:0\r\n\r\n");
    // The client reads the reply once and drops the rest of that read, so
    // the first packet must not share it.
    std::this_thread::sleep_for(50ms);
    // The reply has an empty body, so its 37 bytes must be the whole first read.
    EXPECT_EQ(c.readOnce(), "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n");
    std::string stream = c.readOnce();
    // 44 bytes are the 24-byte packet header plus the 20-byte description payload laid out in the
    // packet unit tests.
    ASSERT_GE(stream.size(), 44u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
    // Byte 3 is widened before the shift by 24 so that its high bit does not land in a signed
    // int's sign bit.
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24, 0x20160520u);
    // The type sits in the high four bits of byte 4, just as type 1 gives 0x13 in the
    // packet-header unit test.
    EXPECT_EQ(p[4], (10 << 4) | 3) << "a stream description in one packet comes first";
    // Bytes 8 onward hold the payload length; its low byte must be 20.
    EXPECT_EQ(p[8], 20);
    // The payload starts at 24; after its first four bytes come width and height, low byte first,
    // matching --video 352x288.
    EXPECT_EQ(p[28] | p[29] << 8, 352);
    EXPECT_EQ(p[30] | p[31] << 8, 288);
}

TEST(DeviceProtocol, TerminatesPromptlyWhileStreaming) {
    Device device({"--video", "352x288"});
    ASSERT_TRUE(device.ok());
    Connection c(device.port());
    c.send("PLAY HDMI/1.0\r\nTRANSPORT:0\r\nCONTENT-LENGTH:0\r\n\r\n");
    ASSERT_FALSE(c.readOnce().empty());
    // Half a second of streaming leaves the device busy sending packets when SIGTERM arrives.
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.stop(), 0);
    // stop() allows 5 s before killing; this test demands 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(DeviceProtocol, ReplyDelayHoldsEveryReply) {
    Device device({"--reply-delay", "600"});
    ASSERT_TRUE(device.ok());
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunCli(device.port(), {"get", "sysinfo"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole CLI run, from connect to exit, must take at least the configured delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    // A client that waits less than that gives up.
    r = RunCli(device.port(), {"--timeout", "200", "get", "sysinfo"});
    // With its 200 ms timeout running out before the 600 ms delayed reply, the CLI must exit with
    // 1.
    EXPECT_EQ(r.exitCode, 1);
}

TEST(DeviceProtocol, TimestampsAreWallClockInTheChosenUnit) {
    for (const bool micro : {false, true}) {
        // Both branches are prvalues, so the Device is built in place despite its deleted copy; it
        // is destroyed, and checked for a clean exit, at the end of each pass.
        Device device =
            micro ? Device({"--video", "352x288", "--timestamp-unit", "us"}) : Device({"--video", "352x288"});
        ASSERT_TRUE(device.ok());
        Connection c(device.port());
        c.send("PLAY HDMI/1.0\r\nTRANSPORT:0\r\nCONTENT-LENGTH:0\r\n\r\n");
        ASSERT_FALSE(c.readOnce().empty());
        const std::string stream = c.readOnce();
        ASSERT_GE(stream.size(), 24u);
        uint64_t stamp = 0;
        // The 64-bit timestamp is bytes 16 to 23 of the first packet, low byte first; the loop
        // starts at the highest byte and shifts each lower one in.
        for (int i = 7; i >= 0; --i) stamp = stamp << 8 | static_cast<uint8_t>(stream[16 + static_cast<size_t>(i)]);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const int64_t expected = micro ? std::chrono::duration_cast<std::chrono::microseconds>(now).count()
                                       : std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        // Both tolerances are five seconds in their own unit.
        const int64_t tolerance = micro ? 5000000 : 5000;
        EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(expected), tolerance) << (micro ? "us" : "ms");
    }
}

}  // namespace
}  // namespace zevrin::test
