/*
 * Opens its own X connection, maps a window at a fixed place, and compares successive hashes of
 * the screen area it covers. window_ is set only after the server has answered, so ok() means the
 * window exists.
 */
#include "soak_window.h"

#include <cstdlib>

namespace zevrin::soak {

SoakWindow::SoakWindow(int x, int y, int width, int height) : x_(x), y_(y), width_(width), height_(height) {
    connection_ = xcb_connect(nullptr, nullptr);
    // On a failed connection window_ stays 0, so ok() is false; the destructor still disconnects.
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    const xcb_window_t window = xcb_generate_id(connection_);
    // No window manager on the test server: the window stays where it is put.
    const uint32_t values[] = {screen->black_pixel, 1};
    // The values follow the mask bits in ascending order: background pixel, then
    // override-redirect.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection_, window);
    // A round trip: the window exists before a player is given it.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    window_ = window;
}

SoakWindow::~SoakWindow() {
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
}

void* SoakWindow::handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

bool SoakWindow::Changed() {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x_), static_cast<int16_t>(y_),
                      static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), ~0u),
        nullptr);
    // A failed read counts as no change and keeps the last hash.
    if (reply == nullptr) return false;
    const uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int i = 0; i < length; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    free(reply);
    // lastHash_ starts at 0, so the first reading almost surely counts as a change.
    const bool changed = hash != lastHash_;
    lastHash_ = hash;
    return changed;
}

}  // namespace zevrin::soak
