// The test's own connection to the X server: caller windows to draw into,
// and their pixels read back.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/video_renderer.h"
#include "render_test_picture.h"

namespace zevrin::test {

class Snapshot {
public:
    Snapshot(int32_t width, int32_t height, std::vector<uint32_t> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    Rgb At(int32_t x, int32_t y) const;
    uint32_t Raw(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x] & 0xffffff; }

private:
    int32_t width_, height_;
    std::vector<uint32_t> pixels_;  // 0x00RRGGBB
};

class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();
    bool Usable() const;  // a 24-bit TrueColor screen with 32-bit pixels, as Xvfb has

    // A mapped top-level window that no window manager moves, filled with
    // `background` (0xRRGGBB) by the server.
    xcb_window_t MakeWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background,
                            bool inputOnly = false);
    void Resize(xcb_window_t window, int32_t width, int32_t height);
    void Destroy(xcb_window_t window);
    xcb_pixmap_t MakePixmap();
    xcb_window_t NewUnusedId();
    std::vector<xcb_window_t> Children(xcb_window_t window);
    uint32_t AllEventMasks(xcb_window_t window);
    void Sync();

    Snapshot Grab(xcb_window_t window);
    // Grabs until `ready` holds or about three seconds have gone; the last grab.
    Snapshot GrabWhen(xcb_window_t window, const std::function<bool(const Snapshot&)>& ready);

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

// Whether the snapshot shows the four quadrants in `rect`, and every other
// pixel is `background`. `why` gets the first mismatch.
bool ShowsQuadrantsOnly(const Snapshot& snapshot, const Rect& rect, uint32_t background, std::string* why = nullptr);

}  // namespace zevrin::test
