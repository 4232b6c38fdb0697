// Pictures of four coloured quadrants in any planar YUV layout, built the way
// a decoder hands them over (64-byte aligned rows).
#pragma once

#include <cstdint>
#include <vector>

#include "player/decoded_media.h"

namespace zevrin::test {

struct Rgb {
    int r, g, b;
};

// Top left, top right, bottom left, bottom right.
inline constexpr Rgb kQuadrantColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

class QuadrantPicture {
public:
    // `pixelFormat` is an AVPixelFormat value of a planar YUV format with
    // 8 to 16 bits per sample. The samples follow `colourRange` (an
    // AVColorRange; the yuvj formats are always full range) and the matrix of
    // `colourSpace` (an AVColorSpace: BT.709, BT.2020, anything else BT.601),
    // and the picture says both.
    QuadrantPicture(int32_t width, int32_t height, int32_t pixelFormat, int32_t colourRange = 0,
                    int32_t colourSpace = 0);
    const DecodedPicture& Picture() const { return picture_; }

private:
    std::vector<uint8_t> storage_[3];
    DecodedPicture picture_{};
};

}  // namespace zevrin::test
