#include "device_client/upgrade.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device_client/net_session.h"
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

constexpr int32_t kStart = NETSDK_EVENT_UPGRADE_START;
constexpr int32_t kProgress = NETSDK_EVENT_UPGRADE_PROGRESS;
constexpr int32_t kSent = NETSDK_EVENT_UPGRADE_SENT;
constexpr int32_t kOk = NETSDK_EVENT_UPGRADE_OK;
constexpr int32_t kFail = NETSDK_EVENT_UPGRADE_FAIL;

std::string UpgradeHeader(size_t length) {
    return "UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:" + std::to_string(length) + "\r\n\r\n";
}

// Bytes that differ from chunk to chunk, so a lost or repeated chunk shows.
// They take every value, 0x1A and CR LF among them: a file read in text mode
// (Windows) stops or changes there.
std::string Firmware(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 16384) & 0xff);
    return bytes;
}

class Upgrading : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("zevrin-upgrade-" + std::to_string(random()));
        ASSERT_TRUE(std::filesystem::create_directory(dir_));
#else
        char pattern[] = "/tmp/zevrin-upgrade-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
#endif
        Login(device_.Port());
    }
    void TearDown() override {
        Logout();
        SetUpgradeVerdictTimeoutForTesting(kUpgradeVerdictTimeoutMs);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    void Login(int port, bool withCallback = true) {
        NetLoginInfo info = LoginTo(port);
        session_ = HDMI_NETSDK_Login(&info, withCallback ? &test::EventLog::Callback : nullptr, &log_);
        ASSERT_NE(session_, nullptr);
    }
    // Waits for the upgrade thread and frees the session.
    void Logout() {
        HDMI_NETSDK_Logout(session_);
        session_ = nullptr;
    }

    // Writes the file `name` (UTF-8) and returns its whole path in UTF-8, as
    // HDMI_NETSDK_Upgrade takes it.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = dir_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::u8string utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    }

    bool WaitForEvent(int32_t event, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (int32_t seen : log_.Events()) {
                if (seen == event) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    bool WaitUntilFinished(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (session_->upgradeJob != nullptr && session_->upgradeJob->finished.load() == 1) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Starts an upgrade of a small file and returns how long the verdict
    // event took after event 1002 (-1 when either never came).
    int64_t MsFromSentTo(int32_t verdict) {
        if (HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()) != 0 || !WaitForEvent(kSent)) return -1;
        Stopwatch watch;
        return WaitForEvent(verdict) ? watch.ElapsedMs() : -1;
    }

    // Runs one upgrade of the given bytes to the end and checks what the device got.
    void UploadAndCheck(size_t length, const std::vector<int32_t>& percentages) {
        device_.SetScript(test::Reply(OkResponse()));
        const std::string bytes = Firmware(length);
        const std::string path = WriteFile("firmware.bin", bytes);
        ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
        Logout();
        std::vector<int32_t> expected{kStart};
        expected.insert(expected.end(), percentages.size(), kProgress);
        expected.insert(expected.end(), {kSent, kOk});
        EXPECT_EQ(log_.Events(), expected);
        EXPECT_EQ(log_.Percentages(), percentages);
        ASSERT_EQ(device_.Requests().size(), 1u);
        EXPECT_TRUE(device_.Requests()[0] == UpgradeHeader(length) + bytes) << "device got other bytes";
    }

    FakeDevice device_;
    test::EventLog log_;
    NetSession* session_ = nullptr;
    std::filesystem::path dir_;
};

// ---------------------------------------------------------------------------
// Bytes, percentages and the successful run

// Files of several sizes: the bytes the device gets (header, then the file in
// chunks of 16384) and the percentages reported after each chunk.
struct UploadCase {
    const char* name;
    size_t length;
    std::vector<int32_t> percentages;
};

class UploadSizes : public Upgrading, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadSizes, DeviceGetsTheFileAndProgressFollowsTheChunks) {
    UploadAndCheck(GetParam().length, GetParam().percentages);
}

INSTANTIATE_TEST_SUITE_P(Files, UploadSizes,
                         ::testing::Values(UploadCase{"ThreeWholeChunks", 3 * 16384, {33, 66, 100}},
                                           UploadCase{"ChunksOf16384With40000Bytes", 40000, {40, 81, 100}},
                                           UploadCase{"EmptyFileOnlyTheHeader", 0, {}},
                                           UploadCase{"OneByte", 1, {100}}),
                         test::CaseName());

// The path is UTF-8 on every system (on Windows not the ANSI code page).
TEST_F(Upgrading, Utf8PathIsUsed) {
    device_.SetScript(test::Reply(OkResponse()));
    const std::string path = WriteFile("fïrmwäre-ü.bin", "abc");
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kOk}));
    EXPECT_EQ(device_.Requests().at(0), UpgradeHeader(3) + "abc");
}

TEST_F(Upgrading, SessionWithoutCallbackUpgradesSilently) {
    Logout();
    Login(device_.Port(), false);
    device_.SetScript(test::Reply(OkResponse()));
    const std::string path = WriteFile("firmware.bin", "abc");
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
    Logout();
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_EQ(device_.Requests().at(0), UpgradeHeader(3) + "abc");
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(Upgrading, RefusalEndsWithFail) {
    device_.SetScript(test::Reply("HDMI/1.0 500 BAD IMAGE\r\n\r\n"));
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kFail}));
}

TEST_F(Upgrading, ClosedWithoutVerdictEndsWithFail) {
    device_.SetScript(test::ReadThenClose());
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kFail}));
}

TEST_F(Upgrading, RefusedConnectionEndsAtOnce) {
    Logout();
    Login(test::ClosedPort());
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kFail}));
}

TEST_F(Upgrading, UnreachableDeviceFailsAfterTwoSeconds) {
    test::UnreachableDevice unreachable;
    Logout();
    Login(unreachable.Port());
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    Stopwatch watch;
    ASSERT_TRUE(WaitForEvent(kFail));
    EXPECT_GE(watch.ElapsedMs(), 1900);
    EXPECT_LT(watch.ElapsedMs(), 3500);
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kFail}));
}

// Only a regular file is firmware; anything else under the path is refused
// at once, without a thread. A FIFO matters most: a blocking open waits for
// a writer, so the thread would hang before its first event and Logout would
// wait for it forever.
// On Windows: a folder and the NUL device.
TEST_F(Upgrading, OnlyARegularFileIsFirmware) {
    std::filesystem::create_directory(dir_ / "subdir");
#ifdef _WIN32
    const std::vector<std::string> paths{(dir_ / "subdir").string(), "NUL"};
#else
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (dir_ / "socket").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::vector<std::string> paths{(dir_ / "subdir").string(), fifo, socketPath, "/dev/null"};
#endif

    for (const std::string& path : paths) {
        Logout();
        Login(device_.Port());
        Stopwatch watch;
        EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), -1) << path;
        EXPECT_LT(watch.ElapsedMs(), 500) << path;
        EXPECT_EQ(session_->upgradeJob, nullptr) << path;
#ifdef _WIN32
        Logout();
#else
        // Should a thread have started and wait in open, a writer lets it go on.
        const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        Logout();
        close(writer);
#endif
        EXPECT_TRUE(log_.Events().empty()) << path;
    }
#ifndef _WIN32
    close(listener);
#endif
    EXPECT_EQ(device_.ConnectionCount(), 0);
}

TEST_F(Upgrading, NothingUnderThePathIsRefusedWithoutThread) {
    EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, (dir_ / "missing.bin").string().c_str()), -1);
    EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, nullptr), -1);
    EXPECT_EQ(session_->upgradeJob, nullptr);
    Logout();
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_EQ(device_.ConnectionCount(), 0);
}

// The content length is a signed 32-bit number: a longer file is refused
// before any thread starts (the file is sparse, it takes no disk space).
TEST_F(Upgrading, FileLongerThanTheContentLengthCanSayIsRefused) {
    const std::string path = (dir_ / "huge.bin").string();
#ifdef _WIN32
    std::ofstream(path, std::ios::binary).flush();
    std::filesystem::resize_file(path, uint64_t{INT32_MAX} + 1);
#else
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(INT32_MAX) + 1), 0);
    close(fd);
#endif
    EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), -1);
    EXPECT_EQ(session_->upgradeJob, nullptr);
    Logout();
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_EQ(device_.ConnectionCount(), 0);
}

// The thread works with the first 127 characters of the path; the existence
// check uses all of it.
TEST_F(Upgrading, PathIsCutTo127Characters) {
    const std::string name(200, 'n');
    const std::string path = WriteFile(name, "abc");
    ASSERT_GT(path.size(), 127u);
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
    EXPECT_EQ(std::string(session_->upgradeJob->path), path.substr(0, 127));
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kFail}));
}

// A device that stops reading: a chunk that is not taken within 1000 ms fails
// the run before everything is sent.
TEST_F(Upgrading, ChunkNotTakenInTimeFails) {
    device_.SetScript([](test::Connection& c) { c.WaitForRelease(); });
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("big.bin", Firmware(32 << 20)).c_str()), 0);
    ASSERT_TRUE(WaitForEvent(kFail, 20s));
    device_.Release();
    Logout();
    const auto events = log_.Events();
    EXPECT_EQ(events.front(), kStart);
    EXPECT_EQ(events.back(), kFail);
    EXPECT_EQ(std::count(events.begin(), events.end(), kSent), 0);
}

// ---------------------------------------------------------------------------
// The verdict wait: the three-minute wait is shortened through the test
// hook; each wait is bounded, and the whole answer by twice the wait (see
// the response reader tests TimeoutBoundsEachWait and
// TrickledReplyIsCutAtTwiceTheTimeout).

TEST_F(Upgrading, SilenceLongerThanTheVerdictWaitFails) {
    SetUpgradeVerdictTimeoutForTesting(500);
    device_.SetScript(test::HoldThenReply(OkResponse()));
    const int64_t waited = MsFromSentTo(kFail);
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 2000);
    device_.Release();
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kFail}));
}

TEST_F(Upgrading, VerdictJustInsideTheWaitSucceeds) {
    SetUpgradeVerdictTimeoutForTesting(1500);
    device_.SetScript([](test::Connection& c) {
        c.ReadRequest();
        c.Pause(1000ms);
        c.Send(OkResponse());
    });
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kOk}));
}

// A verdict whose body trickles in one byte just inside every wait is judged
// by what came within twice the verdict wait, not when the device is done.
TEST_F(Upgrading, TrickledVerdictIsJudgedAtTwiceTheVerdictWait) {
    SetUpgradeVerdictTimeoutForTesting(400);
    device_.SetScript([](test::Connection& c) {
        c.ReadRequest();
        std::vector<std::string> pieces{"HDMI/1.0 200 OK\r\nCONTENT-LENGTH:30\r\n\r\n"};
        pieces.insert(pieces.end(), 30, "x");
        c.SendChunks(pieces, 300ms);
        c.WaitForPeerClose();
    });
    const int64_t waited = MsFromSentTo(kOk);
    EXPECT_GE(waited, 700);
    EXPECT_LT(waited, 2500);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kOk}));
}

// ---------------------------------------------------------------------------
// One upgrade at a time, the record's life, Logout

TEST_F(Upgrading, SecondUpgradeWhileOneRunsIsRefusedThenAcceptedAfterItEnded) {
    device_.SetScript(test::HoldThenReply(OkResponse()));
    const std::string path = WriteFile("f.bin", "abc");
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
    ASSERT_TRUE(WaitForEvent(kSent));
    UpgradeJob* first = session_->upgradeJob;
    EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), -1);
    EXPECT_EQ(session_->upgradeJob, first);  // the running upgrade is not disturbed

    device_.Release();
    ASSERT_TRUE(WaitUntilFinished());
    EXPECT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
    Logout();
    EXPECT_EQ(log_.Events(), (std::vector<int32_t>{kStart, kProgress, kSent, kOk, kStart, kProgress, kSent, kOk}));
}

struct CallbackProbe {
    test::EventLog log;
    std::string path;
    std::atomic<int> resultInside{99};

    static void Callback(NetSession* session, int32_t event, void* data, void* userData) {
        auto* probe = static_cast<CallbackProbe*>(userData);
        test::EventLog::Callback(session, event, data, &probe->log);
        if (event == NETSDK_EVENT_UPGRADE_OK || event == NETSDK_EVENT_UPGRADE_FAIL) {
            probe->resultInside = HDMI_NETSDK_Upgrade(session, probe->path.c_str());
        }
    }
};

class UpgradeFromCallback : public Upgrading, public ::testing::WithParamInterface<bool> {};

// The thread that raises 1003 or 1004 has not ended yet.
TEST_P(UpgradeFromCallback, IsRefused) {
    device_.SetScript(test::Reply(GetParam() ? OkResponse() : std::string("HDMI/1.0 500 NO\r\n\r\n")));
    CallbackProbe probe;
    probe.path = WriteFile("f.bin", "abc");
    NetLoginInfo info = LoginTo(device_.Port());
    NetSession* session = HDMI_NETSDK_Login(&info, &CallbackProbe::Callback, &probe);
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session, probe.path.c_str()), 0);
    HDMI_NETSDK_Logout(session);
    EXPECT_EQ(probe.resultInside.load(), -1);
    EXPECT_EQ(probe.log.Events().back(), GetParam() ? kOk : kFail);
    EXPECT_EQ(device_.ConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, UpgradeFromCallback, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Accepted" : "Refused"; });

TEST_F(Upgrading, LogoutWaitsForTheUpgradeThread) {
    device_.SetScript(test::HoldThenReply(OkResponse()));
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, WriteFile("f.bin", "abc").c_str()), 0);
    ASSERT_TRUE(WaitForEvent(kSent));
    std::atomic<bool> loggedOut{false};
    std::thread logout([&] {
        Logout();
        loggedOut = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(loggedOut.load());
    device_.Release();
    logout.join();
    EXPECT_EQ(log_.Events().back(), kOk);  // the last event came before Logout returned
}

TEST_F(Upgrading, FileAndConnectionAreClosedOnEveryPath) {
    const int before = test::OpenDescriptorCount();
    device_.PushScript(test::Reply(OkResponse()));
    device_.PushScript(test::ReadThenClose());
    const std::string path = WriteFile("f.bin", Firmware(20000));
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), 0);
        ASSERT_TRUE(WaitUntilFinished());
    }
    Logout();
    ASSERT_TRUE(device_.WaitForFinished(2));
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace zevrin
