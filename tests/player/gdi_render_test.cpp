// The GDI renderer under Wine: pictures drawn into real windows, read back
// from the X server that shows them.
#include <gtest/gtest.h>

#include <string>

#include "gdi_test_window.h"
#include "player/video_renderer.h"
#include "render_test_picture.h"
#include "tests/support/test_name.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zevrin {
namespace {

using test::GdiTestWindow;
using test::QuadrantPicture;
using test::ShowsQuadrantsOnly;
using test::Snapshot;

// In 0xRRGGBB order, the form GdiTestWindow paints and GrabFromX builds its pixels in. A pixel of
// this value after a draw is one the renderer left alone.
constexpr uint32_t kBackground = 0xff00ff;  // the caller's own paint
// Every window in this file is placed here, so the grab crops the same screen area each time.
constexpr int32_t kLeft = 40, kTop = 40;    // where the windows go on the screen

// Reads the window back until it shows the quadrants in `rect` and the
// background everywhere else.
void ExpectShown(HWND window, const Rect& rect) {
    // Passed to every check for its explanation, so after the retries it holds what the last
    // grab's check wrote. Any text fails the test.
    std::string why;
    test::GrabFromXWhen(window, [&](const Snapshot& s) { return ShowsQuadrantsOnly(s, rect, kBackground, &why); });
    EXPECT_TRUE(why.empty()) << why;
}

// One row of the stretch table: the renderer's stretch mode number, the window's client size, and
// the rectangle in client coordinates where the quadrants must appear.
struct StretchCase {
    const char* name;
    int32_t mode, windowWidth, windowHeight;
    Rect expected;
};

class GdiStretch : public ::testing::TestWithParam<StretchCase> {};

// A square picture, so that its own aspect differs from 4:3 and 16:9.
TEST_P(GdiStretch, DrawsOnlyTheModesRectangle) {
    const StretchCase& c = GetParam();
    GdiTestWindow window(kLeft, kTop, c.windowWidth, c.windowHeight, kBackground);
    auto renderer = VideoRenderer::Create(window.handle(), 320, 320);
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->UsesSharedMemory());
    renderer->SetStretchMode(c.mode);
    QuadrantPicture picture(320, 320, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    // Grabs are retried, because the drawing reaches the X server only while this thread pumps its
    // messages.
    ExpectShown(window.handle(), c.expected);
}

// The expected rectangles are centred with truncating division. 4:3 in 480x240 is 240*4/3 = 320
// wide, left (480-320)/2 = 80. 16:9 is 240*16/9 = 426 wide, left 27, right 453, and in 300x400 it
// is 300*9/16 = 168 tall, top 116. The square picture's own aspect is 240 wide, left 120, and mode
// 42 is expected to give the same.
INSTANTIATE_TEST_SUITE_P(Modes, GdiStretch,
                         ::testing::Values(StretchCase{"Fill", 1, 480, 240, {0, 0, 480, 240}},
                                           StretchCase{"FourByThree", 2, 480, 240, {80, 0, 400, 240}},
                                           StretchCase{"SixteenByNineWide", 3, 480, 240, {27, 0, 453, 240}},
                                           StretchCase{"SixteenByNineTall", 3, 300, 400, {0, 116, 300, 284}},
                                           StretchCase{"SourceAspect", 0, 480, 240, {120, 0, 360, 240}},
                                           StretchCase{"OtherValueIsSourceAspect", 42, 480, 240, {120, 0, 360, 240}}),
                         test::CaseName());

// The same renderer draws twice with a resize between, so the second rectangle shows that the
// client size was read again. 4:3 of 320x240 in 320x320 is 320 wide and 240 tall, top (320-240)/2
// = 40.
TEST(GdiRenderer, ReadsTheClientSizeForEveryPicture) {
    GdiTestWindow window(kLeft, kTop, 480, 240, kBackground);
    auto renderer = VideoRenderer::Create(window.handle(), 320, 240);
    ASSERT_NE(renderer, nullptr);
    renderer->SetStretchMode(2);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    ExpectShown(window.handle(), Rect{80, 0, 400, 240});
    window.Resize(320, 320);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    ExpectShown(window.handle(), Rect{0, 40, 320, 280});
}

// The format, range and space fields take FFmpeg's pixel format, colour range and colour space
// values; width and height are the picture's, not the window's.
struct ColourCase {
    const char* name;
    int32_t pixelFormat, colourRange, colourSpace, width, height;
};

class GdiColours : public ::testing::TestWithParam<ColourCase> {};

// libyuv's layouts and one libswscale converts, limited and full range,
// shrunk and enlarged: the quadrants keep their colours.
TEST_P(GdiColours, ShowsTheLayoutRangeAndMatrixTrue) {
    const ColourCase& c = GetParam();
    // 417x263 matches none of the picture sizes, so every case is scaled: the first and third
    // shrink, the second and fourth enlarge.
    GdiTestWindow window(kLeft, kTop, 417, 263, kBackground);
    auto renderer = VideoRenderer::Create(window.handle(), c.width, c.height);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture picture(c.width, c.height, c.pixelFormat, c.colourRange, c.colourSpace);
    ASSERT_TRUE(renderer->Draw(picture.Picture()));
    // No stretch mode is set here, and the quadrants are expected across the whole client area.
    ExpectShown(window.handle(), Rect{0, 0, 417, 263});
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GdiColours,
    ::testing::Values(
        ColourCase{"Yuv420Limited601", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, 1280, 720},
        ColourCase{"Yuvj444Full709", AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, 321, 241},
        ColourCase{"Yuv422Ten709", AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, 640, 360},
        ColourCase{"Yuv420TwelveBySwscale", AV_PIX_FMT_YUV420P12LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, 320, 240}),
    test::CaseName());

TEST(GdiRenderer, RefusesWhatIsNotAWindowOrHasNoSize) {
    GdiTestWindow window(kLeft, kTop, 320, 240, kBackground);
    // Set inside the inner scope; the destructor destroys the window at the closing brace, leaving
    // a handle that no longer names a window.
    HWND gone = nullptr;
    {
        GdiTestWindow destroyed(kLeft, kTop, 100, 100, kBackground);
        gone = destroyed.handle();
    }
    // The valid window stays alive so that each row differs from an accepted call in one field
    // only.
    const struct {
        const char* name;
        HWND handle;
        int32_t width, height;
    } cases[] = {
        {"no handle", nullptr, 320, 240},
        {"a destroyed window", gone, 320, 240},
        {"no width", window.handle(), 0, 240},
        {"no height", window.handle(), 320, 0},
        {"a negative width", window.handle(), -320, 240},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoRenderer::Create(c.handle, c.width, c.height), nullptr) << c.name;
    }
    // The same window with a proper size is accepted, so the refusals above came from the bad
    // fields and not from the window.
    EXPECT_NE(VideoRenderer::Create(window.handle(), 320, 240), nullptr);
}

TEST(GdiRenderer, StopsDrawingWhenTheCallerDestroysItsWindow) {
    GdiTestWindow window(kLeft, kTop, 320, 240, kBackground);
    auto renderer = VideoRenderer::Create(window.handle(), 320, 240);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    EXPECT_TRUE(renderer->Draw(picture.Picture()));
    // After this, Draw must report false instead of drawing into the stale handle.
    window.Destroy();
    EXPECT_FALSE(renderer->Draw(picture.Picture()));
    // A window made since may have the old handle: it is never drawn into.
    GdiTestWindow next(kLeft, kTop, 320, 240, kBackground);
    EXPECT_FALSE(renderer->Draw(picture.Picture()));
}

TEST(GdiRenderer, DropsPicturesItCannotRead) {
    GdiTestWindow window(kLeft, kTop, 320, 240, kBackground);
    auto renderer = VideoRenderer::Create(window.handle(), 320, 240);
    ASSERT_NE(renderer, nullptr);
    QuadrantPicture picture(320, 240, AV_PIX_FMT_YUV420P);
    // Only the second plane's pointer is cleared; the rest of the description stays valid.
    DecodedPicture noPlane = picture.Picture();
    noPlane.planes[1].data = nullptr;
    EXPECT_FALSE(renderer->Draw(noPlane));
    // A single grab with no retry: a refused draw should change nothing, so waiting would prove
    // nothing.
    const Snapshot untouched = test::GrabFromX(window.handle());
    // GrabFromX gives width 0 when it cannot read the window, and this stops Raw from being called
    // on an empty snapshot.
    ASSERT_EQ(untouched.Width(), 320);
    // The centre lies inside the area a 320x240 picture would cover in this window, so any drawing
    // would show there.
    EXPECT_EQ(untouched.Raw(160, 120), kBackground);
}

}  // namespace
}  // namespace zevrin
