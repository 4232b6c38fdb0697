/*
 * Tests the session lifecycle of the exported C API: counted Init and Exit, Login that copies its
 * record without connecting, Logout of null, the -2 answer for a null session, and Reset's result
 * and timing. Reset runs against a fake device whose script sets the reply, against an unreachable
 * device and against a refused port, which separates the one-second answer wait from the
 * three-second connect timeout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_device.h"
#include "test_util.h"
#include "tests/support/test_name.h"
#include "zevrin/netsdk.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::FakeDevice;
using test::LoginTo;
using test::Stopwatch;

// The whole reset request: command line, an empty basic authorization and a zero content length;
// the test also pins its length at 66 bytes.
const std::string kResetRequest = "SYSTEM_RESET HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:0\r\n\r\n";

// Exit undoes one Init at a time: two starts allow two exits returning 0, and the third finds
// nothing started and returns -1.
TEST(InitExit, CountStarts) {
    EXPECT_EQ(HDMI_NETSDK_Exit(), -1);  // nothing started
    EXPECT_EQ(HDMI_NETSDK_Init(), 1);
    EXPECT_EQ(HDMI_NETSDK_Init(), 1);
    EXPECT_EQ(HDMI_NETSDK_Exit(), 0);
    EXPECT_EQ(HDMI_NETSDK_Exit(), 0);
    EXPECT_EQ(HDMI_NETSDK_Exit(), -1);
}

TEST(Login, NullInfoGivesNoSession) { EXPECT_EQ(HDMI_NETSDK_Login(nullptr, nullptr, nullptr), nullptr); }

TEST(Login, CopiesTheRecordAndNeedsNoDevice) {
    FakeDevice device;
    device.SetScript(test::Reply(test::OkResponse()));
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(device.ConnectionCount(), 0);  // logging in makes no connection
    // Changing the caller's record after Login must not redirect the session: Reset still reaches
    // the fake device and gets its 200.
    std::strcpy(info.address, "no-such-host.invalid");
    info.port = 1;
    EXPECT_EQ(HDMI_NETSDK_Reset(session), 0);  // the session kept its own copy
    HDMI_NETSDK_Logout(session);
}

TEST(Logout, NullIsIgnored) { HDMI_NETSDK_Logout(nullptr); }

TEST(NullSession, EveryCommandGivesMinusTwo) {
    VideoEncoderConfig record{};
    EXPECT_EQ(HDMI_NETSDK_Reset(nullptr), -2);
    EXPECT_EQ(HDMI_NETSDK_GetConfig(nullptr, NETSDK_CFG_GET_VIDEOENC, &record, 0, 1000), -2);
    // The null session is caught before the code or the record is looked at: an unknown code with
    // a null record still gives -2.
    EXPECT_EQ(HDMI_NETSDK_GetConfig(nullptr, 12345, nullptr, 0, 1000), -2);
    EXPECT_EQ(HDMI_NETSDK_SetConfig(nullptr, NETSDK_CFG_SET_VIDEOENC, &record, 0, 1000), -2);
    EXPECT_EQ(HDMI_NETSDK_SetConfig(nullptr, 12345, nullptr, 0, 1000), -2);
    EXPECT_EQ(HDMI_NETSDK_Upgrade(nullptr, "/"), -2);
}

struct ResetCase {
    const char* name;
    test::Script script;
    int expected;
};

class Reset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(Reset, AnswersByTheStatusLine) {
    FakeDevice device;
    device.SetScript(GetParam().script);
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    EXPECT_EQ(HDMI_NETSDK_Reset(session), GetParam().expected);
    ASSERT_TRUE(device.WaitForRequests(1));
    EXPECT_EQ(device.Requests().at(0), kResetRequest);
    EXPECT_EQ(kResetRequest.size(), 66u);
    HDMI_NETSDK_Logout(session);
}

// The status line is compared without regard to case; a non-200 status, a reply too short to hold
// a status, or a connection closed unanswered each give -1.
INSTANTIATE_TEST_SUITE_P(Resets, Reset,
                         ::testing::Values(ResetCase{"Accepted", test::Reply("HDMI/1.0 200 OK\r\n\r\n"), 0},
                                           ResetCase{"AcceptedInLowerCase", test::Reply("hdmi/1.0 200 ok\r\n\r\n"), 0},
                                           ResetCase{"Refused", test::Reply("HDMI/1.0 403 FORBIDDEN\r\n\r\n"), -1},
                                           ResetCase{"SixBytes", test::Reply("HDMI/1"), -1},
                                           ResetCase{"ClosedWithoutAnswer", test::ReadThenClose(), -1}),
                         zevrin::test::CaseName());

TEST(ResetTiming, SilentDeviceFailsAfterTheOneSecondWait) {
    FakeDevice device;
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    Stopwatch watch;
    EXPECT_EQ(HDMI_NETSDK_Reset(session), -1);
    // A device that accepts but never answers costs about the one-second answer wait; the upper
    // bound leaves room for a slow scheduler.
    EXPECT_GE(watch.ElapsedMs(), 950);
    EXPECT_LT(watch.ElapsedMs(), 2500);
    HDMI_NETSDK_Logout(session);
}

TEST(ResetTiming, UnreachableDeviceFailsAfterTheConnectTimeout) {
    test::UnreachableDevice device;
    NetLoginInfo info = LoginTo(device.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    // Counting descriptors before and after shows that the timed-out connection's socket was
    // closed.
    const int before = test::OpenDescriptorCount();
    Stopwatch watch;
    EXPECT_EQ(HDMI_NETSDK_Reset(session), -1);
    // The 2950 ms floor matches a three-second connect timeout.
    EXPECT_GE(watch.ElapsedMs(), 2950);
    EXPECT_LT(watch.ElapsedMs(), 4500);
    EXPECT_EQ(test::OpenDescriptorCount(), before);
    HDMI_NETSDK_Logout(session);
}

TEST(ResetTiming, RefusedPortFailsAtOnce) {
    NetLoginInfo info = LoginTo(test::ClosedPort());
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    Stopwatch watch;
    EXPECT_EQ(HDMI_NETSDK_Reset(session), -1);
    // A refused connection fails at once, waiting out neither timeout.
    EXPECT_LT(watch.ElapsedMs(), 1000);
    HDMI_NETSDK_Logout(session);
}

// An address that fills all 64 bytes without a NUL is never read past.
TEST(Login, UnterminatedAddressIsNotOverrun) {
    NetLoginInfo info{};
    std::memset(info.address, '1', sizeof info.address);
    info.port = test::ClosedPort();
    NetSession* session = HDMI_NETSDK_Login(&info, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(HDMI_NETSDK_Reset(session), -1);
    HDMI_NETSDK_Logout(session);
}

}  // namespace
}  // namespace zevrin
