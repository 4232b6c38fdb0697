// Windows of the test's own under Wine, for the GDI renderer's tests, and
// their pixels read back from the X server Wine shows them on.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "render_snapshot.h"

namespace zevrin::test {

// A top-level window without frame or title (client area = window), at a
// fixed place on the screen, painted `background` (0xRRGGBB) by its class.
// Its thread must be the test's: the test pumps its messages.
class GdiTestWindow {
public:
    GdiTestWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background);
    ~GdiTestWindow();
    GdiTestWindow(const GdiTestWindow&) = delete;
    GdiTestWindow& operator=(const GdiTestWindow&) = delete;

    HWND handle() const { return window_; }
    // New client size; the whole window is painted with the background again.
    void Resize(int32_t width, int32_t height);
    void Destroy();

private:
    HWND window_ = nullptr;
};

// Handles this thread's window messages for `time` (Wine hands what was
// drawn to the X server while the windows' thread takes its messages).
void PumpMessages(std::chrono::milliseconds time);

// The window's client area as the X server shows it; empty (width 0) when it
// could not be read.
Snapshot GrabFromX(HWND window);
// Grabs until `ready` holds or about five seconds have gone, pumping this
// thread's messages meanwhile; the last grab.
Snapshot GrabFromXWhen(HWND window, const std::function<bool(const Snapshot&)>& ready);

}  // namespace zevrin::test
