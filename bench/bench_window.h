// A mapped top-level window on an X connection of its own, for benchmarks
// to play or draw into (DISPLAY, as Xvfb gives).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace zevrin::bench {

class BenchWindow {
public:
    BenchWindow(int width, int height) {
        // A server without -noreset turns connections away while it resets
        // after its last client left.
        for (int attempt = 0;; ++attempt) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(connection_)) break;
            if (attempt == 100) return;
            xcb_disconnect(connection_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (screen->root_depth != 24) return;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~BenchWindow() { xcb_disconnect(connection_); }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    bool Usable() const { return window_ != 0; }  // a 24-bit screen, as the benchmarks read it
    void* Handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }
    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Id() const { return window_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

}  // namespace zevrin::bench
