// Pixels read back from the X screen, and the device's colour bars found in
// any picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zevrin::viewer_test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A rectangle of the screen as it was when grabbed.
class ScreenGrab {
public:
    // The region in root coordinates; empty when it cannot be read.
    static ScreenGrab Take(int x, int y, int width, int height);

    bool ok() const { return !pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Coordinates relative to the region.
    Rgb At(int x, int y) const;
    // How many pixels differ from other's in the sub-rectangle.
    long Differences(const ScreenGrab& other, int x, int y, int width, int height) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;  // 0x00RRGGBB
};

using PixelAt = std::function<Rgb(int x, int y)>;

// Empty when the eight bars of the device's test picture fill the picture
// of width x height whose pixels pixel gives; else what was found where.
std::string CheckColourBars(const PixelAt& pixel, int width, int height);
// Every sampled point (a 5 x 3 raster) is black.
bool AllBlack(const PixelAt& pixel, int width, int height);

}  // namespace zevrin::viewer_test

namespace zevrin::viewer_test {
// The screen's size in pixels (0 x 0 without a display).
std::pair<int, int> ScreenSize();
}  // namespace zevrin::viewer_test
