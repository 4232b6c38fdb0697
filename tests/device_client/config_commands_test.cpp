/*
 * Drives GetConfig and SetConfig through a fake device with scripted replies and checks both the
 * records filled and the exact requests sent. The Configured fixture logs a session in to a fresh
 * device before each test and logs it out afterwards, and OnlyRequest reads back what the device
 * received. Number records are modelled as rows of int32 fields and text records as char fields,
 * all prefilled with markers, so a field a command left alone stays visible. Later groups cover
 * unknown codes, the time-out argument, trickled answers and concurrent commands on one session.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fake_device.h"
#include "test_util.h"
#include "tests/support/test_name.h"
#include "zevrin/netsdk.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::FakeDevice;
using test::LoginTo;
using test::OkResponse;
using test::Stopwatch;

// Every field starts with this before a read, so a field the command never wrote can be told apart
// from one it set to 0.
constexpr int32_t kUnset = 7777;

// A session on a fresh fake device.
class Configured : public ::testing::Test {
protected:
    void SetUp() override {
        NetLoginInfo info = LoginTo(device_.Port());
        session_ = HDMI_NETSDK_Login(&info, nullptr, nullptr);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override { HDMI_NETSDK_Logout(session_); }

    // Returns an empty string when no request arrived, so the comparison fails cleanly instead of
    // indexing an empty list.
    std::string OnlyRequest() {
        EXPECT_TRUE(device_.WaitForRequests(1));
        auto requests = device_.Requests();
        return requests.empty() ? std::string() : requests.front();
    }

    FakeDevice device_;
    NetSession* session_ = nullptr;
};

// ---------------------------------------------------------------------------
// Number records: every one is a row of 32-bit fields, so a row of ints
// describes the record before and after.

struct NumberReadCase {
    const char* name;
    int32_t code;
    std::string response;
    std::vector<int32_t> expected;  // fields in record order; the record starts all kUnset
    int result;
};

class NumberRead : public Configured, public ::testing::WithParamInterface<NumberReadCase> {};

// Keys are read in wire order; a missing key sets its own field to 0 and ends the read with -1,
// leaving every later field as it was. Without RC, for example, codec through keygop are set, rc
// becomes 0, and quality and profile keep kUnset.
TEST_P(NumberRead, FillsTheRecordByKey) {
    const NumberReadCase& c = GetParam();
    device_.SetScript(test::Reply(c.response));
    // The vector stands in for the struct: nine int32 fields for VideoEncoderConfig, four for the
    // video source, two for the audio source and six for the audio encoder, written through
    // data().
    std::vector<int32_t> record(c.expected.size(), kUnset);
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, c.code, record.data(), 0, 1000), c.result);
    EXPECT_EQ(record, c.expected);
}

const std::vector<int32_t> kAllUnset9(9, kUnset);

// Each key is found by plain substring search over the whole answer, header included: WIDTH inside
// BITWIDTH=16 gives a width of 16, and X-WIDTH=640 in the header wins over the body. A value may
// have a leading blank and a sign, saturates at the int32 limits, and reads 0 when it has no
// digits. After 3000 filler bytes the encoder, which reads 4096 bytes, still finds its keys, while
// the source's 2048 bytes end before WIDTH, so WIDTH reads 0 and the read stops.
INSTANTIATE_TEST_SUITE_P(
    Reads, NumberRead,
    ::testing::Values(
        // VideoEncoderConfig fields: codec width height framerate bitrate rc keygop quality profile
        NumberReadCase{"VideoEncoderKeysInAnyOrderAmongOtherLines",
                       NETSDK_CFG_GET_VIDEOENC,
                       OkResponse("X=1\r\nPROFILE=1\r\nQUALITY=4\r\nRC=0\r\nFOO=9\r\nFRAMERATE=25\r\n"
                                  "KEYGOP=50\r\nBITRATE=4096\r\nHEIGHT=1080\r\nWIDTH=1920\r\nCODEC=1\r\n"),
                       {1, 1920, 1080, 25, 4096, 0, 50, 4, 1},
                       0},
        NumberReadCase{"VideoEncoderWithoutRcKeepsEarlierZeroesRcLeavesLater",
                       NETSDK_CFG_GET_VIDEOENC,
                       OkResponse("CODEC=1\r\nWIDTH=1280\r\nHEIGHT=720\r\nBITRATE=2048\r\nKEYGOP=50\r\n"
                                  "FRAMERATE=30\r\nQUALITY=3\r\nPROFILE=2\r\n"),
                       {1, 1280, 720, 30, 2048, 0, 50, kUnset, kUnset},
                       -1},
        NumberReadCase{"KeyFoundInsideALongerKey",
                       NETSDK_CFG_GET_VIDEOENC,
                       OkResponse("CODEC=0\r\nBITWIDTH=16\r\nWIDTH=1920\r\nHEIGHT=1080\r\nBITRATE=4096\r\n"
                                  "KEYGOP=50\r\nFRAMERATE=25\r\nRC=0\r\nQUALITY=4\r\nPROFILE=1\r\n"),
                       {0, 16, 1080, 25, 4096, 0, 50, 4, 1},
                       0},
        NumberReadCase{"FirstOccurrenceCountsEvenInTheHeader",
                       NETSDK_CFG_GET_VIDEOSRC,
                       "HDMI/1.0 200 OK\r\nX-WIDTH=640\r\n\r\nWIDTH=1920\r\nHEIGHT=1080\r\nFREQ=60\r\nSCAN=1\r\n"
                       "HEIGHT=5\r\n",
                       {640, 1080, 60, 1},
                       0},
        // VideoSourceInfo: width height freq scan
        NumberReadCase{"BlankBeforeDigitsAndLettersForDigits",
                       NETSDK_CFG_GET_VIDEOSRC,
                       OkResponse("WIDTH= 1920\r\nHEIGHT=abc\r\nFREQ=60\r\nSCAN=1\r\n"),
                       {1920, 0, 60, 1},
                       0},
        NumberReadCase{"ValuesBeyond32BitsSaturate",
                       NETSDK_CFG_GET_VIDEOSRC,
                       OkResponse("WIDTH=99999999999\r\nHEIGHT=-99999999999\r\nFREQ=-0\r\nSCAN=+3\r\n"),
                       {INT32_MAX, INT32_MIN, 0, 3},
                       0},
        NumberReadCase{"LowerCaseStatusIsAccepted",
                       NETSDK_CFG_GET_AUDIOSRC,
                       "hdmi/1.0 200 ok\r\n\r\nSAMPLES=48000\r\nCHANNEL=2\r\n",
                       {48000, 2},
                       0},
        NumberReadCase{"RefusalLeavesTheRecord",
                       NETSDK_CFG_GET_AUDIOSRC,
                       "HDMI/1.0 500 ERROR\r\n\r\nSAMPLES=48000\r\nCHANNEL=2\r\n",
                       {kUnset, kUnset},
                       -1},
        NumberReadCase{"ShortAnswerLeavesTheRecord", NETSDK_CFG_GET_AUDIOSRC, "HDMI/1", {kUnset, kUnset}, -1},
        // AudioEncoderConfig: enable codec samples channel bitwidth bitrate
        NumberReadCase{
            "AudioEncoderInWireOrder",
            NETSDK_CFG_GET_AUDIOENC,
            OkResponse("ENABLE=1\r\nCODEC=2\r\nSAMPLES=48000\r\nBITRATE=128\r\nBITWIDTH=16\r\nCHANNEL=2\r\n"),
            {1, 2, 48000, 2, 16, 128},
            0},
        NumberReadCase{"AudioEncoderWithoutEnableChangesOnlyEnable",
                       NETSDK_CFG_GET_AUDIOENC,
                       OkResponse("CODEC=2\r\nSAMPLES=48000\r\nBITRATE=128\r\nBITWIDTH=16\r\nCHANNEL=2\r\n"),
                       {0, kUnset, kUnset, kUnset, kUnset, kUnset},
                       -1},
        // The video encoder reads into 4096 bytes, the video source into 2048.
        NumberReadCase{
            "VideoEncoderKeysBeyond2048BytesAreRead",
            NETSDK_CFG_GET_VIDEOENC,
            OkResponse(std::string(3000, '.') + "\r\nCODEC=0\r\nWIDTH=1\r\nHEIGHT=2\r\nBITRATE=3\r\n"
                                                "KEYGOP=4\r\nFRAMERATE=5\r\nRC=6\r\nQUALITY=7\r\nPROFILE=8\r\n"),
            {0, 1, 2, 5, 3, 6, 4, 7, 8},
            0},
        NumberReadCase{"VideoSourceKeysBeyond2048BytesAreLost",
                       NETSDK_CFG_GET_VIDEOSRC,
                       OkResponse(std::string(3000, '.') + "\r\nWIDTH=1\r\nHEIGHT=2\r\nFREQ=3\r\nSCAN=4\r\n"),
                       {0, kUnset, kUnset, kUnset},
                       -1}),
    zevrin::test::CaseName());

// ---------------------------------------------------------------------------
// SystemInfo

struct SystemInfoCase {
    const char* name;
    std::string response;
    std::vector<std::string> expected;  // softver hardver serial model; fields start as "unset"
    int result;
};

class SystemInfoRead : public Configured, public ::testing::WithParamInterface<SystemInfoCase> {};

TEST_P(SystemInfoRead, FillsTheTextFields) {
    const SystemInfoCase& c = GetParam();
    device_.SetScript(test::Reply(c.response));
    SystemInfo info{};
    // Each text field starts as "unset", so an untouched field shows apart from one the read
    // emptied.
    for (char* field : {info.softver, info.hardver, info.serial, info.model}) std::strcpy(field, "unset");
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_SYSINFO, &info, 0, 1000), c.result);
    EXPECT_EQ((std::vector<std::string>{info.softver, info.hardver, info.serial, info.model}), c.expected);
    // Reading sends the same bare request shape as Reset, with no body and a zero content length.
    EXPECT_EQ(OnlyRequest(), "GET_SYSINFO HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n");
}

// A text value runs up to its CR LF; a value without one empties its field and fails the read. A
// missing key empties its own field and stops the read, so MODEL keeps "unset" when SERIAL is
// absent. A 40-character value is cut to 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Reads, SystemInfoRead,
    ::testing::Values(SystemInfoCase{"AllFour",
                                     OkResponse("SOFTVER=1.2.3\r\nHARDVER=B\r\nSERIAL=0042\r\nMODEL=ZV-100\r\n"),
                                     {"1.2.3", "B", "0042", "ZV-100"},
                                     0},
                      SystemInfoCase{"ModelWithoutCrLfIsEmptied",
                                     OkResponse("SOFTVER=1.2.3\r\nHARDVER=B\r\nSERIAL=0042\r\nMODEL=ZV-100"),
                                     {"1.2.3", "B", "0042", ""},
                                     -1},
                      SystemInfoCase{"MissingSerialLeavesModel",
                                     OkResponse("SOFTVER=1.2.3\r\nHARDVER=B\r\nMODEL=ZV-100\r\n"),
                                     {"1.2.3", "B", "", "unset"},
                                     -1},
                      SystemInfoCase{"LongValueIsCutTo31",
                                     OkResponse("SOFTVER=" + std::string(40, 'v') +
                                                "\r\nHARDVER=B\r\n"
                                                "SERIAL=0042\r\nMODEL=ZV-100\r\n"),
                                     {std::string(31, 'v'), "B", "0042", "ZV-100"},
                                     0}),
    zevrin::test::CaseName());

// ---------------------------------------------------------------------------
// Writing commands

TEST_F(Configured, SetVideoEncoderSendsEveryFieldInWireOrder) {
    device_.SetScript(test::Reply(OkResponse()));
    VideoEncoderConfig preset{};
    preset.codec = 0;
    preset.width = 1920;
    preset.height = 1080;
    preset.framerate = 25;
    preset.bitrate = 4096;
    preset.rc = 0;
    preset.keygop = 50;
    preset.quality = 4;
    preset.profile = 1;
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_VIDEOENC, &preset, 0, 1000), 0);
    // The wire order differs from the record order: BITRATE and KEYGOP come before FRAMERATE, so a
    // plain field-by-field dump would not match.
    const std::string body =
        "CODEC=0\r\nWIDTH=1920\r\nHEIGHT=1080\r\nBITRATE=4096\r\nKEYGOP=50\r\nFRAMERATE=25\r\nRC=0\r\nQUALITY=4\r\n"
        "PROFILE=1\r\n";
    // CONTENT-LENGTH is the body's byte count in decimal, taken from the expected body itself.
    EXPECT_EQ(OnlyRequest(), "SET_VIDEOENC HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:" +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(Configured, SetAudioEncoderSendsEveryFieldInWireOrder) {
    device_.SetScript(test::Reply(OkResponse()));
    AudioEncoderConfig audio{1, 2, 48000, 2, 16, 128};  // enable codec samples channel bitwidth bitrate
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_AUDIOENC, &audio, 0, 1000), 0);
    const std::string body = "ENABLE=1\r\nCODEC=2\r\nSAMPLES=48000\r\nBITRATE=128\r\nBITWIDTH=16\r\nCHANNEL=2\r\n";
    EXPECT_EQ(OnlyRequest(), "SET_AUDIOENC HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:" +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(Configured, ActuatorMoveSendsTheSign) {
    device_.SetScript(test::Reply(OkResponse()));
    // The values appear in the body in this order; the minus sign is kept, and 27 is the byte
    // count of the three CR LF-terminated lines (6 + 10 + 11).
    ActuatorMoveParams move{1, 2, -30};
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_ACTUATOR_MOVE, &move, 0, 1000), 0);
    EXPECT_EQ(OnlyRequest(),
              "ACTUATOR_MOVE HDMI/1.0\r\nAUTHORIZATION: BASIC "
              "\r\nCONTENT-LENGTH:27\r\n\r\nID=1\r\nORIENT=2\r\nANGLE=-30\r\n");
}

TEST_F(Configured, ExtremeValuesFitTheRequest) {
    device_.SetScript(test::Reply(OkResponse()));
    // INT32_MIN gives the longest decimal a field can have, 11 characters, so all nine fields at
    // this value produce the widest possible body; finding the last field whole shows nothing was
    // cut.
    VideoEncoderConfig extreme{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                               INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_VIDEOENC, &extreme, 0, 1000), 0);
    EXPECT_NE(OnlyRequest().find("PROFILE=-2147483648\r\n"), std::string::npos);
}

TEST_F(Configured, RefusedWriteFailsEvenWithABody) {
    // The non-200 status alone decides: the well-formed body that follows does not rescue the
    // write.
    device_.SetScript(test::Reply("HDMI/1.0 400 BAD REQUEST\r\nCONTENT-LENGTH:9\r\n\r\nENABLE=1\r\n"));
    AudioEncoderConfig audio{};
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_AUDIOENC, &audio, 0, 1000), -1);
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(Configured, CodesOutsideEachTableSendNothing) {
    device_.SetScript(test::Reply(OkResponse()));
    int32_t record[16] = {};
    // Each listed code lies outside its own command's table, and a null record fails as well; all
    // of these must return -1 before any connection is made.
    for (int32_t code : {0, 1, 10001, 10003, 10006, 10008, 10009, -1, 99999}) {
        EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, code, record, 0, 1000), -1) << code;
    }
    for (int32_t code : {0, 10000, 10001, 10002, 10004, 10005, 10006, 10007, -1}) {
        EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, code, record, 0, 1000), -1) << code;
    }
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_VIDEOENC, nullptr, 0, 1000), -1);
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_VIDEOENC, nullptr, 0, 1000), -1);
    // The pause gives a stray connection time to reach the fake device before the count is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device_.ConnectionCount(), 0);
}

// The fourth argument has no effect; the fifth bounds each wait.
TEST_F(Configured, FifthArgumentIsTheTimeout) {
    AudioSourceInfo record{kUnset, kUnset};
    Stopwatch watch;
    // Read as milliseconds, 600000 would be a ten-minute wait; the silent device is given up on
    // after the 300 ms fifth argument instead, between 280 and 1500 ms.
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_AUDIOSRC, &record, 600000, 300), -1);
    EXPECT_GE(watch.ElapsedMs(), 280);
    EXPECT_LT(watch.ElapsedMs(), 1500);
    EXPECT_EQ(record.samples, kUnset);
}

// A device that trickles its answer, one byte just inside every wait, holds
// the command no longer than twice the time-out (the key it had no time to
// send is missing). Without that bound this answer takes 15 seconds.
TEST_F(Configured, TrickledAnswerEndsAtTwiceTheTimeout) {
    const std::string body = "CODEC=0\r\nWIDTH=1920\r\nHEIGHT=1080\r\nBITRATE=4096\r\nKEYGOP=50\r\n";
    device_.SetScript([body](test::Connection& c) {
        c.ReadRequest();
        std::vector<std::string> pieces{"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:" + std::to_string(body.size()) +
                                        "\r\n\r\n"};
        for (char byte : body) pieces.emplace_back(1, byte);
        // One byte every 250 ms stays inside each 300 ms wait, so only the overall bound of 600 ms
        // ends the read; the 550 ms floor allows for timer rounding.
        c.SendChunks(pieces, 250ms);
        // The device keeps the connection open until the client closes it, so no end of stream
        // cuts the read short.
        c.WaitForPeerClose();
    });
    VideoEncoderConfig record{};
    Stopwatch watch;
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_VIDEOENC, &record, 0, 300), -1);
    EXPECT_GE(watch.ElapsedMs(), 550);
    EXPECT_LT(watch.ElapsedMs(), 1500);
}

TEST(ConfigTiming, UnreachableDeviceFailsAfterTheConnectTimeout) {
    test::UnreachableDevice device;
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    VideoEncoderConfig record{};
    record.width = kUnset;
    Stopwatch watch;
    // Fails after about three seconds, and width keeps kUnset: a failed connect writes nothing
    // into the record.
    EXPECT_EQ(HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &record, 0, 3000), -1);
    EXPECT_GE(watch.ElapsedMs(), 2950);
    EXPECT_LT(watch.ElapsedMs(), 4500);
    EXPECT_EQ(record.width, kUnset);
    HDMI_NETSDK_Logout(session);
}

// Commands only read the session: several threads may use one at once.
TEST_F(Configured, ParallelCommandsOnOneSession) {
    // The same scripted answer serves every connection, so each of the eight threads must see
    // 44100 samples and one channel.
    device_.SetScript(test::Reply(OkResponse("SAMPLES=44100\r\nCHANNEL=1\r\n")));
    std::vector<std::thread> threads;
    // Atomic because the eight threads increment it at once.
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            AudioSourceInfo record{};
            if (HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_AUDIOSRC, &record, 0, 2000) == 0 &&
                record.samples == 44100 && record.channel == 1) {
                ++ok;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
}

}  // namespace
}  // namespace zevrin
