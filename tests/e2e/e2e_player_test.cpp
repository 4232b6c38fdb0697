// The device's live stream on screen and on the sound device, through the
// public C APIs only, the way the viewer uses them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "pcm_capture.h"
#include "tests/support/test_name.h"
#include "tests/tools/tool_process.h"
#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// The device's colour bars, left to right, as RGB.
constexpr uint32_t kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

// Compares the low three bytes one by one and lets each differ by up to 60; e.g. 0xd0f010 against
// yellow 0xffff00 differs by 47, 15 and 16, so it matches.
bool CloseTo(uint32_t pixel, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        int got = static_cast<int>(pixel >> shift & 0xff);
        int want = static_cast<int>(expected >> shift & 0xff);
        if (std::abs(got - want) > 60) return false;
    }
    return true;
}

// Maps a plain black top-level window on the default X display for the player to draw into.
class Window {
public:
    Window(int width, int height) : width_(width), height_(height) {
        connection_ = xcb_connect(nullptr, nullptr);
        // Without a display id_ stays 0, so ok() is false and the test skips.
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection_, id_);
        // Waiting for this reply makes the server handle the create and map requests sent before
        // it, so the window exists before the player gets it.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~Window() { xcb_disconnect(connection_); }
    bool ok() const { return id_ != 0; }
    // The window id goes to the player as a pointer-sized value, not as an address.
    void* handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(id_)); }

    // Pixels are read from the root window: the player draws into a child.
    uint32_t PixelAt(int x, int y) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        auto* reply = xcb_get_image_reply(connection_,
                                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                        static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
                                          nullptr);
        // All ones when the server sent no image.
        if (reply == nullptr) return 0xffffffffu;
        const uint8_t* data = xcb_get_image_data(reply);
        // The first three bytes are taken lowest first; on a little-endian 24- or 32-bit visual
        // this gives 0xRRGGBB, the layout of kBars.
        uint32_t pixel =
            static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16;
        free(reply);
        return pixel;
    }

    // True when the eight bars show at their centres in the top band.
    bool ShowsColourBars() {
        for (int i = 0; i < 8; ++i) {
            // Samples the middle of each of eight equal bars, three eighths down; at 704x576 x
            // runs 44, 132, up to 660 and y is 216.
            if (!CloseTo(PixelAt(width_ * (2 * i + 1) / 16, height_ * 3 / 8), kBars[i])) return false;
        }
        return true;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t id_ = 0;
    int width_, height_;
};

// A stream played as the viewer plays it, but with sound too.
class LiveStream {
public:
    // Initialises the SDK and logs in without an event callback; no stream runs until Start.
    LiveStream(int port, int transport, void* window) : window_(window) {
        HDMI_NETSDK_Init();
        NetLoginInfo login{};
        std::strcpy(login.address, "127.0.0.1");
        login.port = port;
        session_ = HDMI_NETSDK_Login(&login, nullptr, nullptr);
        transport_ = transport;
    }
    // Stops the stream before logging out and exits the SDK last, the reverse of the order of the
    // constructor and Start.
    ~LiveStream() {
        Stop();
        HDMI_NETSDK_Logout(session_);
        HDMI_NETSDK_Exit();
    }
    NetSession* session() { return session_; }
    void Start() {
        // Every callback gets this object as user data, so it must outlive the stream.
        PlayRequest request{transport_, &LiveStream::OnInfo, &LiveStream::OnFrame, &LiveStream::OnClosed, this};
        stream_ = HDMI_NETSDK_StartPlay(session_, &request);
    }
    void Stop() {
        HDMI_NETSDK_StopPlay(session_, stream_);
        stream_ = nullptr;
    }
    StreamInfo info() {
        std::lock_guard<std::mutex> guard(lock_);
        return info_;
    }
    int descriptions() const { return descriptions_.load(); }

private:
    // Runs for each stream description: keeps the latest under the lock and counts it, so a test
    // can wait for a new one after a config change.
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
        auto* self = static_cast<LiveStream*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->info_ = *info;
        self->descriptions_.fetch_add(1);
        // The player opens once, for the first description with video, and is kept when later
        // descriptions change the size; the fields from width on are read as VideoParams and those
        // from sampleRate on as AudioParams.
        if (self->player_ == nullptr && info->hasVideo == 1) {
            self->player_ = HDMI_PLAYSDK_OpenPlayer(self->window_, reinterpret_cast<const VideoParams*>(&info->width),
                                                    reinterpret_cast<const AudioParams*>(&info->sampleRate));
        }
        return 0;
    }
    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user) {
        auto* self = static_cast<LiveStream*>(user);
        // Frames that come before the player opens or after it closes are dropped.
        if (self->player_ != nullptr) HDMI_PLAYSDK_WriteFrame(self->player_, frame);
        return 0;
    }
    static void OnClosed(NetSession*, StreamSession*, void* user) {
        auto* self = static_cast<LiveStream*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        // Resetting to null keeps OnFrame from writing to the closed player and lets a later
        // description open a new one.
        HDMI_PLAYSDK_ClosePlayer(self->player_);
        self->player_ = nullptr;
    }

    void* window_;
    int transport_ = STREAM_TRANSPORT_TCP;
    NetSession* session_ = nullptr;
    StreamSession* stream_ = nullptr;
    std::mutex lock_;
    StreamInfo info_{};
    // Atomic so descriptions() can read it without the lock.
    std::atomic<int> descriptions_{0};
    PlayerHandle player_ = nullptr;
};

// Polls every 50 ms; the condition is checked before the deadline, so it runs at least once and
// again after every sleep, and false comes only once the deadline has passed.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// One row of the parameterised test; the codec numbers go into the device's encoder settings and
// are compared with what the stream reports.
struct Case {
    const char* name;
    int videoCodec;  // 0 H.264, 1 HEVC
    int audioCodec;  // 2 AAC, 1 A-law, 0 mu-law
    int transport;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LiveStreamOnScreen : public ::testing::TestWithParam<Case> {};

TEST_P(LiveStreamOnScreen, PictureShowsAndToneIsHeard) {
    const Case& c = GetParam();
    // Twice the 352x288 picture in each direction.
    Window window(704, 576);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    Device device({"--video", "352x288"});
    ASSERT_TRUE(device.ok()) << "zevrin-device did not start";

    // The name holds the process id and the case name, so parallel runs don't share a capture
    // file.
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("zevrin-e2e-" + std::to_string(getpid()) + "-" + c.name + ".pcm"))
            .string();
    // SDL's disk audio output writes to the file this variable names; it is set before the player
    // opens.
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

    LiveStream live(device.port(), c.transport, window.handle());
    VideoEncoderConfig video{};
    // Read, change, write back: every other encoder field keeps the device's value.
    ASSERT_EQ(HDMI_NETSDK_GetConfig(live.session(), NETSDK_CFG_GET_VIDEOENC, &video, 0, 3000), 0);
    video.codec = c.videoCodec;
    ASSERT_EQ(HDMI_NETSDK_SetConfig(live.session(), NETSDK_CFG_SET_VIDEOENC, &video, 0, 3000), 0);
    AudioEncoderConfig audio{};
    ASSERT_EQ(HDMI_NETSDK_GetConfig(live.session(), NETSDK_CFG_GET_AUDIOENC, &audio, 0, 3000), 0);
    audio.enable = 1;
    audio.codec = c.audioCodec;
    // The G.711 codecs get 8000 Hz mono; AAC keeps the device's rate and channels.
    if (c.audioCodec != 2) {
        audio.samples = 8000;
        audio.channel = 1;
    }
    ASSERT_EQ(HDMI_NETSDK_SetConfig(live.session(), NETSDK_CFG_SET_AUDIOENC, &audio, 0, 3000), 0);

    live.Start();
    EXPECT_TRUE(WaitFor([&] { return window.ShowsColourBars(); }, 20s)) << "the colour bars never showed";
    std::this_thread::sleep_for(3s);  // sound for the capture
    StreamInfo info = live.info();
    live.Stop();  // closes the player: the capture is complete

    EXPECT_EQ(info.videoCodec, c.videoCodec);
    EXPECT_EQ(info.audioCodec, c.audioCodec);
    auto samples = ReadCapture(capture);
    std::filesystem::remove(capture);
    // channelMode 0 is taken as one channel, any other value as two.
    const int channels = info.channelMode == 0 ? 1 : 2;
    const double tone = ToneFrequency(samples, channels, info.sampleRate);
    // The device's tone must come out at 1000 Hz, within 50 Hz.
    EXPECT_NEAR(tone, 1000.0, 50.0) << samples.size() << " samples captured at " << info.sampleRate << " Hz";
}

INSTANTIATE_TEST_SUITE_P(CodecsAndTransports, LiveStreamOnScreen,
                         ::testing::Values(Case{"H264_AAC_TCP", 0, 2, STREAM_TRANSPORT_TCP},
                                           Case{"H264_AAC_UDP", 0, 2, STREAM_TRANSPORT_UDP},
                                           Case{"HEVC_G711_TCP", 1, 1, STREAM_TRANSPORT_TCP},
                                           Case{"HEVC_G711_UDP", 1, 0, STREAM_TRANSPORT_UDP}),
                         zevrin::test::CaseName());

TEST(LiveStreamResolutionChange, PictureStaysCorrectAtTheNewSize) {
    Window window(704, 576);
    if (!window.ok()) GTEST_SKIP() << "no X display";
    Device device({"--video", "352x288"});
    ASSERT_TRUE(device.ok());
    // Sound is discarded here; only the picture is checked.
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    LiveStream live(device.port(), STREAM_TRANSPORT_TCP, window.handle());
    live.Start();
    ASSERT_TRUE(WaitFor([&] { return window.ShowsColourBars(); }, 20s));

    VideoEncoderConfig video{};
    ASSERT_EQ(HDMI_NETSDK_GetConfig(live.session(), NETSDK_CFG_GET_VIDEOENC, &video, 0, 3000), 0);
    video.width = 720;
    video.height = 576;
    // Counted before SetConfig, so only a description that comes after the change can satisfy the
    // wait below.
    const int before = live.descriptions();
    ASSERT_EQ(HDMI_NETSDK_SetConfig(live.session(), NETSDK_CFG_SET_VIDEOENC, &video, 0, 3000), 0);
    ASSERT_TRUE(WaitFor([&] { return live.descriptions() > before && live.info().width == 720; }, 10s));
    // The player opened for 352x288 now gets 720x576 pictures and still
    // shows the bars where they belong.
    std::this_thread::sleep_for(1s);
    // The 720x576 pictures now drawn into the 704x576 window must still put each bar centre at its
    // place.
    EXPECT_TRUE(WaitFor([&] { return window.ShowsColourBars(); }, 10s));
}

}  // namespace
}  // namespace zevrin::test
