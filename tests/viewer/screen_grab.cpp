/*
 * Grabs rectangles of the X root window through xcb and checks them for the test picture's colour
 * bars or for black. Take connects, asks for a Z-pixmap image of the root and packs each pixel
 * into a 0xRRGGBB word; At reads one back as Rgb and Differences counts pixels that differ between
 * two grabs. CheckColourBars and AllBlack take any pixel reader, so the tests use them on screen
 * grabs and on loaded PNG images alike. ScreenSize reports the first screen's size.
 */
#include "screen_grab.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zevrin::viewer_test {

namespace {

// The eight bars from left to right, in the order CheckColourBars samples them.
constexpr Rgb kBars[8] = {{235, 235, 235}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 16, 16}};

bool Near(const Rgb& a, const Rgb& b)
{
    // Each channel may be off by up to 60, so 200,250,10 still counts as the yellow bar 255,255,0.
    return std::abs(a.r - b.r) <= 60 && std::abs(a.g - b.g) <= 60 && std::abs(a.b - b.b) <= 60;
}

}  // namespace

ScreenGrab ScreenGrab::Take(int x, int y, int width, int height)
{
    ScreenGrab grab;
    // An empty or negative size returns the default grab without connecting to the display.
    if (width <= 0 || height <= 0)
        return grab;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Disconnects on every return path, including after a failed connect.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owner(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return grab;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (reply == nullptr)
        return grab;
    // The reply was allocated by xcb and is freed with std::free.
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> image(reply, std::free);
    // Xvfb's 24-bit visual: four bytes per pixel, blue first.
    const int length = xcb_get_image_data_length(reply);
    // Too little data for four bytes per pixel leaves the grab empty instead of reading past the
    // reply.
    if (length < width * height * 4)
        return grab;
    const uint8_t* data = xcb_get_image_data(reply);
    grab.width_ = width;
    grab.height_ = height;
    grab.pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Blue goes in the low byte and red in the high one: bytes 0, 255, 255 give 0xFFFF00, which At
    // returns as yellow.
    for (std::size_t i = 0; i < grab.pixels_.size(); ++i)
        grab.pixels_[i] = static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                          static_cast<uint32_t>(data[4 * i + 2]) << 16;
    return grab;
}

Rgb ScreenGrab::At(int x, int y) const
{
    // Channels of -1000 never match a bar or black in Near.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return Rgb{-1000, -1000, -1000};
    const uint32_t p =
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    return Rgb{static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff)};
}

long ScreenGrab::Differences(const ScreenGrab& other, int x, int y, int width, int height) const
{
    long count = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const Rgb a = At(column, row), b = other.At(column, row);
            count += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    return count;
}

std::string CheckColourBars(const PixelAt& pixel, int width, int height)
{
    // One row 35 % down is sampled; at 1280 x 720 that is y 252, with bar i at x = (2i+1)*80, from
    // 80 to 1200.
    const int y = height * 35 / 100;
    for (int i = 0; i < 8; ++i) {
        const int x = (2 * i + 1) * width / 16;
        const Rgb got = pixel(x, y);
        if (!Near(got, kBars[i]))
            return "bar " + std::to_string(i) + " at " + std::to_string(x) + "," + std::to_string(y) + " is " +
                   std::to_string(got.r) + " " + std::to_string(got.g) + " " + std::to_string(got.b);
    }
    // An empty string means all eight bars matched.
    return {};
}

bool AllBlack(const PixelAt& pixel, int width, int height)
{
    // All fifteen points of a 5 x 3 grid must be near black.
    for (int fx : {10, 30, 50, 70, 90})
        for (int fy : {10, 50, 90})
            if (!Near(pixel(width * fx / 100, height * fy / 100), Rgb{0, 0, 0}))
                return false;
    return true;
}

}  // namespace zevrin::viewer_test

namespace zevrin::viewer_test {

std::pair<int, int> ScreenSize()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owner(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return {0, 0};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return {screen->width_in_pixels, screen->height_in_pixels};
}

}  // namespace zevrin::viewer_test
