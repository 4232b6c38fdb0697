// Pixels read back from a window, and what the renderer's tests check in
// them: the same on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// Whether the snapshot shows the four quadrants in `rect`, and every other
// pixel is `background`. `why` gets the first mismatch.
bool ShowsQuadrantsOnly(const Snapshot& snapshot, const Rect& rect, uint32_t background, std::string* why = nullptr);

}  // namespace zevrin::test
