// The renderer against a real X server: pictures read back from the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "player/video_renderer.h"
#include "render_test_display.h"
#include "render_test_picture.h"
#include "render_x_relay.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace zevrin {
namespace {

using test::QuadrantPicture;
using test::ShowsQuadrantsOnly;
using test::Snapshot;
using test::TestDisplay;

// The server fills window_ with this value, and every pixel outside the picture's rectangle must
// still equal it exactly.
constexpr uint32_t kBackground = 0xff00ff;  // the caller's own paint

bool AllBackground(const Snapshot& snapshot) {
    for (int32_t y = 0; y < snapshot.Height(); ++y)
        for (int32_t x = 0; x < snapshot.Width(); ++x)
            if (snapshot.Raw(x, y) != kBackground) return false;
    // An empty snapshot from a failed grab counts as not background.
    return snapshot.Width() > 0;
}

// Widens the window id through uintptr_t into the pointer-sized handle that VideoRenderer::Create
// takes.
void* AsHandle(xcb_window_t window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // Without a display every test in the suite is skipped rather than failed.
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no DISPLAY";
        display_ = std::make_unique<TestDisplay>();
        ASSERT_TRUE(display_->Usable()) << "needs a 24-bit TrueColor screen";
        // Each test draws into this 800x600 window at (10,10); expected rectangles are in its
        // coordinates.
        window_ = display_->MakeWindow(10, 10, 800, 600, kBackground);
    }

    // Waits until the window shows the quadrants in `rect` and nothing else.
    void ExpectShown(const Rect& rect) {
        std::string why;
        // After GrabWhen, why holds the reason from the last grab, so it is empty only if some
        // grab matched within the deadline.
        display_->GrabWhen(window_, [&](const Snapshot& s) { return ShowsQuadrantsOnly(s, rect, kBackground, &why); });
        EXPECT_TRUE(why.empty()) << why;
    }

    std::unique_ptr<TestDisplay> display_;
    xcb_window_t window_ = 0;
};

class RendererPutTest : public RendererTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RendererPutTest, DrawsThePictureInTheRectangleOnly) {
    const bool sharedMemory = GetParam();
    // The test runs once with shared memory requested and once without, and checks that the
    // renderer reports the path it was asked for.
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240, sharedMemory);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->UsesSharedMemory(), sharedMemory);
    renderer->SetStretchMode(3);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    EXPECT_TRUE(renderer->Draw(picture.Picture()));
    // Stretch mode 3 puts the 320x240 picture into an 800x450 band centred in the 600-row window.
    ExpectShown(Rect{0, 75, 800, 525});
}

INSTANTIATE_TEST_SUITE_P(Puts, RendererPutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             // These become the test name suffixes for the two parameter values.
                             return std::string(row.param ? "SharedMemory" : "Plain");
                         });

TEST_F(RendererTest, ChildWindowListensOnlyToExposureAndGoesAtRelease) {
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    const auto children = display_->Children(window_);
    // Creating the renderer adds exactly one child window to the caller's window.
    ASSERT_EQ(children.size(), 1u);
    // The child must select exposure events and nothing else.
    EXPECT_EQ(display_->AllEventMasks(children[0]), static_cast<uint32_t>(XCB_EVENT_MASK_EXPOSURE));
    // Nothing is shown before the first picture.
    EXPECT_TRUE(AllBackground(display_->Grab(window_)));
    // Releasing the renderer removes its child again.
    renderer.reset();
    EXPECT_TRUE(display_->Children(window_).empty());
}

TEST_F(RendererTest, StretchModeAndWindowSizeChangeWithTheNextPicture) {
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    // A new renderer starts in stretch mode 1, which earlier fills the whole 800x600 window.
    EXPECT_EQ(renderer->StretchMode(), 1);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    ExpectShown(Rect{0, 0, 800, 600});

    renderer->SetStretchMode(2);
    EXPECT_EQ(renderer->StretchMode(), 2);
    display_->Resize(window_, 800, 400);
    // Nothing is drawn between pictures.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // (200,150) and (600,150) are the centres of the old top quadrants in the full 800x600
    // picture, and both still lie inside the 800x400 window.
    const Snapshot unchanged = display_->Grab(window_);
    // The top quadrants, red and green, still where the last picture put them.
    EXPECT_GT(unchanged.At(200, 150).r, 240);
    EXPECT_GT(unchanged.At(600, 150).g, 240);
    EXPECT_LT(unchanged.At(600, 150).r, 16);

    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    // Stretch mode 2 into 800x400 gives 533x400, about 4:3, centred horizontally.
    ExpectShown(Rect{133, 0, 666, 400});

    renderer->SetStretchMode(3);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    // Stretch mode 3 gives 711x400, the same ratio as the 800x450 band of the first test.
    ExpectShown(Rect{44, 0, 755, 400});
}

TEST_F(RendererTest, RedrawsTheLastPictureWhenExposed) {
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    renderer->SetStretchMode(2);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    ExpectShown(Rect{0, 0, 800, 600});

    // Another window over ours and away again: the server does not paint our
    // child (it has no background), so only a redraw brings the picture back.
    const xcb_window_t cover = display_->MakeWindow(0, 0, 900, 700, 0x000000);
    // The cover spans (0,0) to (900,700) and so hides the whole window at (10,10) to (810,610).
    // Destroy syncs, and ExpectShown then polls up to three seconds for the redraw.
    display_->Destroy(cover);
    ExpectShown(Rect{0, 0, 800, 600});
}

struct StreamPicture {
    int32_t width, height, pixelFormat;
};

TEST_F(RendererTest, ConvertsEachPictureFromItsOwnSizeAndFormat) {
    // Opened for 320x240 4:2:0, then a resolution change, 10-bit, 4:2:2,
    // 4:4:4 and odd sizes; the own-aspect rectangle follows each picture.
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    renderer->SetStretchMode(0);
    const StreamPicture stream[] = {
        {320, 240, AV_PIX_FMT_YUV420P},      {640, 360, AV_PIX_FMT_YUV420P}, {640, 360, AV_PIX_FMT_YUV420P10LE},
        {352, 288, AV_PIX_FMT_YUV422P},      {200, 400, AV_PIX_FMT_YUV444P}, {321, 241, AV_PIX_FMT_YUV420P},
        {1280, 720, AV_PIX_FMT_YUV422P10LE}, {320, 240, AV_PIX_FMT_YUV420P},
    };
    for (const StreamPicture& s : stream) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " format " +
                     std::to_string(s.pixelFormat));
        QuadrantPicture picture(s.width, s.height, s.pixelFormat);
        ASSERT_TRUE(renderer->Draw(picture.Picture()));
        // Mode 0 follows each picture's own size, so the expected rectangle is recomputed for
        // every entry.
        ExpectShown(ComputeDestinationRect(800, 600, 0, s.width, s.height));
    }
}

// Every layout the decoders give, in either range and each matrix, shows
// its true colours in windows of odd and even sizes, smaller and larger than
// the picture, and not one library prints a word.
std::atomic<int> printableMessages{0};
void CountPrintable(void*, int level, const char*, va_list) {
    // Counts only messages at or below the current log level, after the flag bits above the low
    // byte are masked off; these are the ones the default callback would print.
    if (level >= 0 && (level & 0xff) <= av_log_get_level()) ++printableMessages;
}

struct ColourCase {
    int32_t pixelFormat, colourRange, colourSpace;
};

TEST_F(RendererTest, ShowsEveryLayoutRangeAndMatrixTrueAtAnySize) {
    const ColourCase colours[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709},
        {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED},
        {AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL},
        {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
        {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED},
        {AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
        {AV_PIX_FMT_YUV444P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
        // Layouts libswscale converts.
        {AV_PIX_FMT_YUV420P12LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
        {AV_PIX_FMT_YUVJ440P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
        {AV_PIX_FMT_YUV444P12LE, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED},
    };
    // Window sizes, and the picture's: own size, shrunk a little (more than
    // a third of the area) and a lot, enlarged.
    const struct {
        // For example, 839x472 is about 43% of 1280x720's area, 417x263 about 12%, and 799x577
        // enlarges 321x241.
        int32_t windowWidth, windowHeight, pictureWidth, pictureHeight;
    } sizes[] = {{320, 240, 320, 240}, {839, 472, 1280, 720}, {417, 263, 1280, 720}, {799, 577, 321, 241}};
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    // The counter is reset and the callback installed before the first draw, so messages from
    // every case are counted.
    printableMessages = 0;
    av_log_set_callback(&CountPrintable);
    for (const auto& size : sizes) {
        // The window is resized once per size, and all colour cases are drawn at that size.
        display_->Resize(window_, size.windowWidth, size.windowHeight);
        for (const ColourCase& c : colours) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(static_cast<AVPixelFormat>(c.pixelFormat))) + " range " +
                         std::to_string(c.colourRange) + " space " + std::to_string(c.colourSpace) + ", " +
                         std::to_string(size.pictureWidth) + "x" + std::to_string(size.pictureHeight) + " into " +
                         std::to_string(size.windowWidth) + "x" + std::to_string(size.windowHeight));
            // The renderer keeps its default stretch mode, so each picture is expected to fill the
            // whole window.
            QuadrantPicture picture(size.pictureWidth, size.pictureHeight, c.pixelFormat, c.colourRange, c.colourSpace);
            ASSERT_TRUE(renderer->Draw(picture.Picture()));
            ExpectShown(Rect{0, 0, size.windowWidth, size.windowHeight});
        }
    }
    // The default logger is restored before the check, so later tests print as usual.
    av_log_set_callback(&av_log_default_callback);
    EXPECT_EQ(printableMessages.load(), 0);
}

TEST_F(RendererTest, DropsPicturesItCannotRead) {
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture good(320, 240, AV_PIX_FMT_YUV420P);
    DecodedPicture picture = good.Picture();
    // Each bad picture starts from a fresh copy of the good one, so only one field is wrong at a
    // time.
    picture.pixelFormat = -1;
    EXPECT_FALSE(renderer->Draw(picture));
    picture = good.Picture();
    picture.planes[2].data = nullptr;
    EXPECT_FALSE(renderer->Draw(picture));
    picture = good.Picture();
    picture.width = 0;
    EXPECT_FALSE(renderer->Draw(picture));
    picture = good.Picture();
    picture.planeCount = 1;
    EXPECT_FALSE(renderer->Draw(picture));
    // The final good draw shows that the refused pictures left the renderer able to draw.
    EXPECT_TRUE(renderer->Draw(good.Picture()));
}

TEST_F(RendererTest, RefusesWhatIsNotAWindowOrHasNoSize) {
    // The zero background is unused, because an input-only window takes no background.
    const xcb_window_t inputOnly = display_->MakeWindow(0, 0, 50, 50, 0, true);
    const struct {
        const char* what;
        void* window;
        int32_t width, height;
    } refused[] = {
        {"no handle", nullptr, 320, 240},
        {"an id nobody made", AsHandle(display_->NewUnusedId()), 320, 240},
        {"a pixmap", AsHandle(display_->MakePixmap()), 320, 240},
        {"an input-only window", AsHandle(inputOnly), 320, 240},
        {"no width", AsHandle(window_), 0, 240},
        {"no height", AsHandle(window_), 320, 0},
        {"a negative width", AsHandle(window_), -320, 240},
        {"a handle wider than an id", reinterpret_cast<void*>(~uintptr_t{0}), 320, 240},
    };
    // Every entry must fail creation on its own.
    for (const auto& c : refused) EXPECT_EQ(VideoRenderer::Create(c.window, c.width, c.height), nullptr) << c.what;
    // Refused creations must leave no child window behind.
    EXPECT_TRUE(display_->Children(window_).empty());
    // 1x1 is the smallest size accepted.
    EXPECT_NE(VideoRenderer::Create(AsHandle(window_), 1, 1), nullptr);
}

// A server that stops answering (here a relay that stops passing bytes) holds
// neither a picture being drawn nor the renderer's release for longer than
// the bounded waits for its answers.
TEST_F(RendererTest, DrawingAndReleaseFinishWhenTheServerStopsAnswering) {
    test::StallingXRelay relay;
    if (!relay.Usable()) GTEST_SKIP() << "no relay to the X server";
    // SetUp has already checked that DISPLAY is set, so the copy is safe to take and restore.
    const std::string display = std::getenv("DISPLAY");
    // Only the renderer's own connection, opened inside Create, goes through the relay; display_
    // keeps its direct connection, so grabs keep working during the stall.
    setenv("DISPLAY", relay.Display().c_str(), 1);
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    // DISPLAY is restored right after Create, so later tests connect to the server directly.
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    ExpectShown(Rect{0, 0, 800, 600});

    // From here on, the renderer's requests reach the server but nothing answers them.
    relay.Stall();
    constexpr auto kLimit = std::chrono::seconds(10);  // the waits are bounded far below
    auto drawing = std::async(std::launch::async, [&] { return renderer->Draw(picture.Picture()); });
    EXPECT_EQ(drawing.wait_for(kLimit), std::future_status::ready) << "drawing waits for the server";
    // The release waits for the draw first, so reset never runs while Draw is still using the
    // renderer.
    auto releasing = std::async(std::launch::async, [&] {
        drawing.wait();
        renderer.reset();
    });
    EXPECT_EQ(releasing.wait_for(kLimit), std::future_status::ready) << "the release waits for the server";
    relay.Resume();  // lets waits without a bound (the fault) end too
    // A draw made while the server is silent must report failure.
    EXPECT_FALSE(drawing.get());
    releasing.get();
}

TEST_F(RendererTest, StopsDrawingWhenTheCallerDestroysItsWindow) {
    auto renderer = VideoRenderer::Create(AsHandle(window_), 320, 240);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    std::atomic<int> drawn{0};
    std::atomic<bool> keepDrawing{true};
    std::atomic<bool> lastResult{true};
    std::thread worker([&] {
        // The worker keeps drawing with no pause, so some draws start after the window is gone.
        while (keepDrawing) {
            lastResult = renderer->Draw(picture.Picture());
            ++drawn;
        }
    });
    while (drawn < 10) std::this_thread::yield();
    // Destroy syncs, so the window is gone on the server before atDestroy is read.
    display_->Destroy(window_);
    // Ten more draws after this count make sure the last result comes from a draw that started
    // after destruction.
    const int atDestroy = drawn;
    while (drawn < atDestroy + 10) std::this_thread::yield();
    keepDrawing = false;
    worker.join();
    // The last draw, made on a destroyed window, must have failed.
    EXPECT_FALSE(lastResult);
    EXPECT_FALSE(renderer->Draw(picture.Picture()));
    renderer.reset();  // no X error ends the process on the way out either
}

}  // namespace
}  // namespace zevrin
