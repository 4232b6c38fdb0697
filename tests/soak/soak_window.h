// A window of the soak client on the X server: made and mapped at a given
// place, and sampled to tell when the picture in it changes.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace zevrin::soak {

class SoakWindow {
public:
    // Opens its own X connection (DISPLAY) and maps a black window at x, y.
    SoakWindow(int x, int y, int width, int height);
    ~SoakWindow();
    SoakWindow(const SoakWindow&) = delete;
    SoakWindow& operator=(const SoakWindow&) = delete;

    bool ok() const { return window_ != 0; }
    // The window as HDMI_PLAYSDK_OpenPlayer takes it.
    void* handle() const;

    // Reads what the screen shows on the window (the player draws into a
    // child window, so the root's pixels are read) and tells whether it
    // differs from the last reading.
    bool Changed();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    int x_, y_, width_, height_;
    uint64_t lastHash_ = 0;
};

}  // namespace zevrin::soak
