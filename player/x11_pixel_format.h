// The memory layout of the pixels of a screen's root visual, as libswscale
// names it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace zevrin {

struct X11PixelFormat {
    xcb_visualid_t visual;
    uint8_t depth;
    int32_t bytesPerPixel;
    int32_t scanlinePadBytes;
    int32_t avPixelFormat;  // an AVPixelFormat value
};

// Empty when the root visual is not a TrueColor layout we can write
// (32- or 24-bit 8:8:8, or 16-bit 5:6:5).
std::optional<X11PixelFormat> FindRootPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen);

}  // namespace zevrin
