// The exported functions of libzevrin-playsdk.dll under Wine: results on bad
// handles, real H.264 drawn into a real window (read back from the X server)
// where the stretch mode says, and real AAC played to SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode_samples.h"
#include "gdi_test_window.h"
#include "tests/support/test_env.h"
#include "zevrin/playsdk.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::GdiTestWindow;
using test::Sample;
using test::Snapshot;

constexpr uint32_t kBackground = 0xff00ff;
constexpr VideoParams kVideo{176, 144, NETSDK_VIDEO_CODEC_H264};
constexpr AudioParams kAacStereo{48000, 0, NETSDK_AUDIO_CODEC_AAC, 16, NETSDK_AUDIO_STEREO};

int WriteAll(PlayerHandle player, Sample sample, int32_t type) {
    int written = 0;
    for (const auto& frame : test::SampleFrames(sample)) {
        const FrameInfo info{type, static_cast<int32_t>(frame.bytes.size()), 0, 0, frame.bytes.data()};
        if (HDMI_PLAYSDK_WriteFrame(player, &info) == PLAYSDK_OK) ++written;
    }
    return written;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 12) return false;
    }
    return true;
}

// Every pixel inside `rect` is near `colour`, every other one the background.
bool ShowsSolidOnly(const Snapshot& s, const Rect& rect, uint32_t colour, std::string* why) {
    if (s.Width() == 0) {
        *why = "nothing could be read back";
        return false;
    }
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 0; x < s.Width(); ++x) {
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (inside ? !Near(s.Raw(x, y), colour) : s.Raw(x, y) != kBackground) {
                *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(s.Raw(x, y)) +
                       (inside ? ", not the picture's colour" : ", not the background");
                return false;
            }
        }
    }
    why->clear();
    return true;
}

TEST(PlayerDll, NullHandlesNonWindowsAndBadSizesAreRefused) {
    FrameInfo frame{FRAME_TYPE_KEY, 0, 0, 0, nullptr};
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(nullptr, &frame), PLAYSDK_ERROR);
    EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(nullptr, 1), PLAYSDK_ERROR);
    HDMI_PLAYSDK_ClosePlayer(nullptr);

    GdiTestWindow window(40, 40, 320, 240, kBackground);
    HWND gone = nullptr;
    {
        GdiTestWindow destroyed(40, 40, 100, 100, kBackground);
        gone = destroyed.handle();
    }
    EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(nullptr, &kVideo, nullptr), nullptr);
    EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(gone, &kVideo, nullptr), nullptr);
    for (const VideoParams& bad : {VideoParams{0, 144, 0}, VideoParams{176, -1, 1}}) {
        EXPECT_EQ(HDMI_PLAYSDK_OpenPlayer(window.handle(), &bad, nullptr), nullptr);
    }

    // Without halves: frames are stored, nothing is drawn.
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(HDMI_PLAYSDK_WriteFrame(player, nullptr), PLAYSDK_ERROR);
    EXPECT_EQ(WriteAll(player, Sample::H264Solid, FRAME_TYPE_KEY), 3);
    EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(player, 1), PLAYSDK_ERROR);
    HDMI_PLAYSDK_ClosePlayer(player);
}

struct ModeCase {
    int32_t mode;
    Rect expected;  // in a 400x300 window, for a 176x144 picture
};

// One player, the stretch mode changed between pictures; the window is
// painted again in between, as its owner would on a change of layout.
TEST(PlayerDll, WrittenFramesAppearWhereTheStretchModeSays) {
    GdiTestWindow window(40, 40, 400, 300, kBackground);
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.handle(), &kVideo, nullptr);
    ASSERT_NE(player, nullptr);
    const ModeCase modes[] = {
        {1, {0, 0, 400, 300}},    // fill
        {2, {0, 0, 400, 300}},    // 4:3 is the window's own aspect
        {3, {0, 37, 400, 262}},   // 16:9: 225 rows
        {0, {17, 0, 383, 300}},   // 11:9: 366 columns
        {-5, {17, 0, 383, 300}},  // any other value: as 0
    };
    for (const ModeCase& m : modes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        window.Resize(400, 300);
        EXPECT_EQ(HDMI_PLAYSDK_SetVideoStretch(player, m.mode), PLAYSDK_OK);
        ASSERT_EQ(WriteAll(player, Sample::H264Solid, FRAME_TYPE_KEY), 3);
        std::string why;
        test::GrabFromXWhen(window.handle(),
                            [&](const Snapshot& s) { return ShowsSolidOnly(s, m.expected, test::kSolidColour, &why); });
        EXPECT_TRUE(why.empty()) << why;
    }
    HDMI_PLAYSDK_ClosePlayer(player);
}

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The AAC tone (1 kHz) reaches the sound device: SDL's disk driver writes
// what it plays to a file.
TEST(PlayerDll, AudioHalfPlaysTheDecodedToneOnTheSoundDevice) {
    const std::string capture = "player-dll-capture-" + std::to_string(GetCurrentProcessId()) + ".raw";
    test::SetEnv("SDL_AUDIODRIVER", "disk");
    test::SetEnv("SDL_DISKAUDIOFILE", capture.c_str());
    PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, &kAacStereo);
    ASSERT_NE(player, nullptr);
    ASSERT_GT(WriteAll(player, Sample::AacStereo, FRAME_TYPE_AUDIO), 20);
    // Half a second of stereo 16-bit sound, and some silence before it.
    constexpr size_t kToneFrames = 24000;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto captured = [&] {
        std::error_code noFile;
        const auto bytes = std::filesystem::file_size(capture, noFile);
        return noFile ? 0 : bytes;
    };
    while (captured() < 2 * kToneFrames * 4 && std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
    }
    HDMI_PLAYSDK_ClosePlayer(player);
    const std::vector<int16_t> samples = ReadSamples(capture);
    std::filesystem::remove(capture);
    size_t start = 0;
    while (start < samples.size() && std::abs(samples[start]) < 100) ++start;
    ASSERT_LT(start + kToneFrames, samples.size()) << "the tone never reached the device, or not all of it";
    // Zero crossings of the left channel over 0.2 s in the tone's middle.
    const size_t from = start + 4800 * 2, frames = 9600;
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        crossings += (samples[from + 2 * (i - 1)] < 0) != (samples[from + 2 * i] < 0) ? 1 : 0;
    }
    EXPECT_NEAR(crossings / 2.0 / 0.2, 1000.0, 20.0);
}

}  // namespace
}  // namespace zevrin
