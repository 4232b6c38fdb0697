// The exported player functions: opening and undoing halves, results on bad
// handles, and real frames drawn into a real X window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "api_test_media.h"
#include "player/player_object.h"
#include "render_x_relay.h"
#include "zevrin/playsdk.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Sound goes to SDL's disk driver and is thrown away (the environment may
// choose otherwise).
const bool kSoundToNowhere = [] {
    // This runs once during static initialisation, before any test opens a sound device; the 0
    // leaves a value that is already set in place.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    return true;
}();

// Shared memory segments this process made that still exist (other
// programs on the machine make and drop theirs meanwhile).
int CountSharedMemorySegments() {
    // Each row lists key, id, permissions, size and the creator's process id first. Rows made by
    // other processes, or rows that do not parse, are skipped.
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the heading
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid()) ++count;
    }
    return count;
}

constexpr VideoParams kVideo352{352, 288, 0};
constexpr AudioParams kAudioAacStereo{48000, 0, 2, 16, 1};

// Null player handles are refused with -1, and closing one must return quietly. A player opened
// with no window and no parameters still exists, but it refuses a missing frame record.
TEST(PlayerApi, NullHandlesAndRecordsAreRefused) {
    FrameInfo frame{1, 0, 0, 0, nullptr};
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(nullptr, &frame), -1);
    EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(nullptr, 1), -1);
    HDMI_PLAYSDK_ClosePlayer(nullptr);

    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(player, nullptr), -1);
    HDMI_PLAYSDK_ClosePlayer(player);
}

TEST(PlayerApi, PlayerWithoutHalvesStoresFramesAndRunsNoWorker) {
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    uint8_t payload[16] = {};
    FrameInfo frame{1, sizeof payload, 0, 0, payload};
    // With no video or audio half every write is only stored, so each of the 400 writes returns 0
    // and no decode thread appears.
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(player, &frame), 0);
    }
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
    EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(player, 1), -1);  // no video half
    HDMI_PLAYSDK_ClosePlayer(player);
}

TEST(PlayerApi, StoreRefusesFramesItCannotHold) {
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    // The payload holds only 4 bytes, so both records must be refused by their size alone: one is
    // negative, the other one more than the data area.
    uint8_t payload[4] = {};
    FrameInfo negative{2, -1, 0, 0, payload};
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(player, &negative), -1);
    FrameInfo huge{2, kFrameDataAreaSize + 1, 0, 0, payload};
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(player, &huge), -1);
    HDMI_PLAYSDK_ClosePlayer(player);
}

TEST(PlayerApi, VideoHalfNeedsAWindowAndAPositiveSize) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    // Zero width, zero height and a negative width each fail the open, as does a valid size with
    // no window. No decode thread may be left from any of them.
    const VideoParams bad[] = {{0, 288, 0}, {352, 0, 0}, {-4, 288, 1}};
    for (const auto& params : bad) {
        EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(window.handle(), &params, nullptr), nullptr);
    }
    EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(nullptr, &kVideo352, nullptr), nullptr);
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
}

// The video and audio halves run on a single decode thread, which ends with ClosePlayer.
TEST(PlayerApi, BothHalvesShareExactlyOneDecodeWorker) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, &kAudioAacStereo);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 1);
    HDMI_PLAYSDK_ClosePlayer(player);
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
}

TEST(PlayerApi, FailedAudioHalfUndoesTheVideoHalf) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    // No sound device opens: the audio half fails after the video half started its worker.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = chosen != nullptr ? chosen : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, &kAudioAacStereo), nullptr);
    if (chosen != nullptr) {
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    // The video half's worker must have been stopped when the audio half failed.
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
    // A rate outside the playable range is refused before anything is made.
    const AudioParams tooSlow{15, 0, 2, 16, 1};
    EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, &tooSlow), nullptr);
}

// The decoder makes stereo of every mode but mono; the sound output follows,
// negative modes included.
TEST(PlayerApi, EveryChannelModeOpensTheAudioHalf) {
    // These are audio-only players, so no window is needed. Besides the two named modes, 2, -1 and
    // INT32_MIN must open too.
    for (int32_t mode : {NETSDK_AUDIO_MONO, NETSDK_AUDIO_STEREO, 2, -1, INT32_MIN}) {
        const AudioParams audio{48000, 0, NETSDK_AUDIO_CODEC_AAC, 16, mode};
        PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, &audio);
        EXPECT_NE(player, nullptr) << mode;
        HDMI_PLAYSDK_ClosePlayer(player);
    }
}

TEST(PlayerApi, StretchModeAcceptsAnyValueOnAVideoPlayer) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, nullptr);
    ASSERT_NE(player, nullptr);
    // Every mode, even 7 and -1, returns 0 once there is a video half; only a player without one
    // gets -1.
    for (int mode : {0, 1, 2, 3, 7, -1}) {
        EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(player, mode), 0) << mode;
    }
    HDMI_PLAYSDK_ClosePlayer(player);

    PlayerHandle audioOnly = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, &kAudioAacStereo);
    ASSERT_NE(audioOnly, nullptr);
    EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(audioOnly, 1), -1);
    HDMI_PLAYSDK_ClosePlayer(audioOnly);
}

TEST(PlayerApi, WrittenFramesAppearInTheWindow) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    auto units = EncodeSolidH264("red", 352, 288, 10);
    ASSERT_FALSE(units.empty()) << "ffmpeg could not encode the test picture";
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, nullptr);
    ASSERT_NE(player, nullptr);
    // The centre of the window starts black, so any non-zero pixel seen later was drawn by the
    // player.
    ASSERT_EQ(window.PixelAt(160, 120), 0x000000u);
    for (const auto& unit : units) {
        FrameInfo frame{FRAME_TYPE_KEY, static_cast<int32_t>(unit.size()), 0, 0, unit.data()};
        ASSERT_EQ(HDMI_PLAYSDK_WriteFrame(player, &frame), 0);
    }
    uint32_t pixel = 0;
    for (int i = 0; i < 500; ++i) {  // the decode worker draws within a few polls; allow a loaded machine
        pixel = window.PixelAt(160, 120);
        if (pixel != 0) break;
        std::this_thread::sleep_for(20ms);
    }
    HDMI_PLAYSDK_ClosePlayer(player);
    // PixelAt gives 0xRRGGBB. The bounds leave room for colour conversion, so a red near 255 with
    // green and blue near 0 passes.
    const int red = static_cast<int>(pixel >> 16 & 0xff);
    const int green = static_cast<int>(pixel >> 8 & 0xff);
    const int blue = static_cast<int>(pixel & 0xff);
    EXPECT_GT(red, 200) << std::hex << pixel;
    EXPECT_LT(green, 40) << std::hex << pixel;
    EXPECT_LT(blue, 40) << std::hex << pixel;
}

// Everything the process writes to its standard error while `body` runs.
template <typename Body>
std::string StandardErrorOf(Body body) {
    // Buffered output is flushed before and after the swap so it lands on the right side of it.
    // The saved descriptor puts the real standard error back before the file is read by its path
    // and removed.
    std::fflush(stderr);
    char path[] = "/tmp/zevrin-stderr-XXXXXX";
    const int capture = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    close(capture);
    unlink(path);
    return text;
}

// A full-range stream (the decoder gives yuvj420p) is shown with its true
// levels, and nothing is printed: dark and light grey would come out about
// 19 and 242 if read as limited range.
TEST(PlayerApi, FullRangeStreamShowsItsTrueLevelsAndPrintsNothing) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    // 0x20 and 0xe0 are 32 and 224 on each channel. A match within 3 rules out the 19 and 242 of a
    // limited-range reading.
    for (const int level : {0x20, 0xe0}) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", level, level, level);
        SCOPED_TRACE(colour);
        const auto units = EncodeSolidH264(colour, 352, 288, 3, "yuvj420p");
        ASSERT_FALSE(units.empty());
        uint32_t pixel = 0;
        // The player is opened and closed inside the capture, so messages from opening, decoding
        // and closing all count.
        const std::string printed = StandardErrorOf([&] {
            PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, nullptr);
            ASSERT_NE(player, nullptr);
            for (const auto& unit : units) {
                FrameInfo frame{FRAME_TYPE_KEY, static_cast<int32_t>(unit.size()), 0, 0, unit.data()};
                HDMI_PLAYSDK_WriteFrame(player, &frame);
            }
            for (int i = 0; i < 500 && player->picturesShown == 0; ++i) std::this_thread::sleep_for(20ms);
            pixel = window.PixelAt(160, 120);
            HDMI_PLAYSDK_ClosePlayer(player);
        });
        EXPECT_EQ(printed, "");
        for (const int shift : {16, 8, 0}) {
            EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xff), level, 3) << std::hex << pixel;
        }
    }
}

// Closing a player finishes even when the X server stops answering while the
// decode worker draws (here a relay to the server that stops passing bytes).
TEST(PlayerApi, CloseFinishesWhenTheXServerStopsAnswering) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    StallingXRelay relay;
    if (!relay.Usable()) GTEST_SKIP() << "no relay to the X server";
    const auto units = EncodeSolidH264("red", 352, 288, 20);
    ASSERT_FALSE(units.empty());
    const std::string display = std::getenv("DISPLAY");
    // DISPLAY points at the relay only while the player opens. The player's own X connection then
    // runs through the relay, while the test window keeps the real server.
    setenv("DISPLAY", relay.Display().c_str(), 1);
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, nullptr);
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_NE(player, nullptr);
    const auto write = [&](const std::vector<uint8_t>& unit) {
        FrameInfo frame{FRAME_TYPE_KEY, static_cast<int32_t>(unit.size()), 0, 0, unit.data()};
        HDMI_PLAYSDK_WriteFrame(player, &frame);
    };
    // One frame is shown first, which proves that drawing through the relay works before it
    // stalls.
    write(units[0]);
    for (int i = 0; i < 500 && player->picturesShown == 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(player->picturesShown.load(), 1u);

    relay.Stall();
    // Frames written after the stall keep the worker busy with a draw that gets no answer by the
    // time ClosePlayer is called.
    for (size_t i = 1; i < units.size(); ++i) {
        write(units[i]);
        std::this_thread::sleep_for(10ms);
    }
    // ClosePlayer runs on its own thread, so a hang shows up as a 10 s timeout rather than a stuck
    // test.
    auto closing = std::async(std::launch::async, [&] { HDMI_PLAYSDK_ClosePlayer(player); });
    EXPECT_EQ(closing.wait_for(10s), std::future_status::ready) << "ClosePlayer waits for the X server";
    relay.Resume();  // lets a wait without a bound (the fault) end too
    // After the relay resumes, get waits for the close to end in either case.
    closing.get();
}

TEST(PlayerApi, RepeatedOpenWriteCloseLeavesNothingBehind) {
    TestWindow window(320, 240);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    auto units = EncodeSolidH264("blue", 352, 288, 3);
    ASSERT_FALSE(units.empty());
    // One warm-up cycle: process-wide libraries open their descriptors once.
    HDMI_PLAYSDK_ClosePlayer(HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, &kAudioAacStereo));
    // The baselines are taken after the warm-up, so only what the 100 cycles leave behind is
    // counted.
    const int descriptors = CountOpenDescriptors();
    const int segments = CountSharedMemorySegments();
    for (int cycle = 0; cycle < 100; ++cycle) {
        PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo352, &kAudioAacStereo);
        ASSERT_NE(player, nullptr) << cycle;
        // Write results are not checked here. What matters is that each cycle starts the decode
        // thread and sound output and then undoes them.
        for (const auto& unit : units) {
            FrameInfo frame{FRAME_TYPE_KEY, static_cast<int32_t>(unit.size()), 0, 0, unit.data()};
            HDMI_PLAYSDK_WriteFrame(player, &frame);
        }
        HDMI_PLAYSDK_ClosePlayer(player);
    }
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 0);
    // A sound device that is slow to close finishes closing in the
    // background; give it a moment before counting what is left.
    for (int i = 0; i < 100 && CountOpenDescriptors() != descriptors; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_EQ(CountSharedMemorySegments(), segments);
}

TEST(PlayerApi, PlayersRunSideBySide) {
    // The windows sit at x 0 and x 400 and are 320 wide, so they do not overlap.
    TestWindow first(320, 240, 0, 0);
    TestWindow second(320, 240, 400, 0);
    if (!first.ok() || !second.ok()) GTEST_SKIP() << "no X display";
    auto green = EncodeSolidH264("lime", 352, 288, 5);
    auto blue = EncodeSolidH264("blue", 352, 288, 5);
    ASSERT_FALSE(green.empty());
    ASSERT_FALSE(blue.empty());
    PlayerHandle a = HDMI_PLAYSDK_OpenPlayer(first.handle(), &kVideo352, nullptr);
    PlayerHandle b = HDMI_PLAYSDK_OpenPlayer(second.handle(), &kVideo352, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each player has its own decode thread.
    EXPECT_EQ(CountThreadsNamed("zevrin-decode"), 2);
    // Writes alternate between the players so that both decode at the same time.
    for (size_t i = 0; i < green.size(); ++i) {
        FrameInfo fa{FRAME_TYPE_KEY, static_cast<int32_t>(green[i].size()), 0, 0, green[i].data()};
        FrameInfo fb{FRAME_TYPE_KEY, static_cast<int32_t>(blue[i].size()), 0, 0, blue[i].data()};
        HDMI_PLAYSDK_WriteFrame(a, &fa);
        HDMI_PLAYSDK_WriteFrame(b, &fb);
    }
    uint32_t pa = 0, pb = 0;
    // Polling stops once both centres have been drawn, or after about 10 s.
    for (int i = 0; i < 500 && (pa == 0 || pb == 0); ++i) {
        std::this_thread::sleep_for(20ms);
        pa = first.PixelAt(160, 120);
        pb = second.PixelAt(160, 120);
    }
    HDMI_PLAYSDK_ClosePlayer(a);
    HDMI_PLAYSDK_ClosePlayer(b);
    // Lime and blue are checked only on their own channel: green in bits 8 to 15, blue in the low
    // byte.
    EXPECT_GT(pa >> 8 & 0xff, 200u) << std::hex << pa;
    EXPECT_GT(pb & 0xff, 200u) << std::hex << pb;
}

}  // namespace
}  // namespace zevrin::test
