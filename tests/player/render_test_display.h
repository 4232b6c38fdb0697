// The test's own connection to the X server: caller windows to draw into,
// and their pixels read back.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render_snapshot.h"

namespace zevrin::test {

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

}  // namespace zevrin::test
