/*
 * Builds a DecodedPicture of four solid colour quadrants in a planar YUV layout. Each plane has
 * its own buffer, and its rows start on 64-byte boundaries. The constructor reads the layout from
 * libavutil's pixel-format descriptor, sizes each plane from the chroma shifts, and sets each
 * sample from ToYuv. ToYuv converts the quadrant's RGB colour with the matrix and range taken from
 * the arguments.
 */
#include "render_test_picture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zevrin::test {
namespace {

constexpr size_t kAlignment = 64;

// 8-bit Y, Cb, Cr of a colour for a matrix (its red and blue weights) and a
// range: limited puts Y in 16..235 and Cb, Cr in 16..240; full uses 0..255.
void ToYuv(const Rgb& c, int32_t colourSpace, bool fullRange, double* y, double* cb, double* cr) {
    // BT.601 weights, used for any colour space other than BT.709 and BT.2020.
    double kr = 0.299, kb = 0.114;
    if (colourSpace == AVCOL_SPC_BT709) {
        kr = 0.2126, kb = 0.0722;
    } else if (colourSpace == AVCOL_SPC_BT2020_NCL || colourSpace == AVCOL_SPC_BT2020_CL) {
        kr = 0.2627, kb = 0.0593;
    }
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    // pb and pr lie in -0.5..0.5. Limited range needs no clamp: for red under BT.601, Y = 16 + 219
    // * 0.299, about 81.5.
    const double pb = (b - luma) / (2 * (1 - kb)), pr = (r - luma) / (2 * (1 - kr));
    const auto clamp = [](double v) { return std::clamp(v, 0.0, 255.0); };
    *y = fullRange ? clamp(255 * luma) : 16 + 219 * luma;
    *cb = fullRange ? clamp(128 + 255 * pb) : 128 + 224 * pb;
    *cr = fullRange ? clamp(128 + 255 * pr) : 128 + 224 * pr;
}

}  // namespace

QuadrantPicture::QuadrantPicture(int32_t width, int32_t height, int32_t pixelFormat, int32_t colourRange,
                                 int32_t colourSpace) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    // Rejects unknown formats, formats without exactly three components, and packed layouts.
    if (desc == nullptr || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
        throw std::invalid_argument("not a planar YUV format");
    // A yuvj format is full range whatever colourRange says.
    const bool fullRange = colourRange == AVCOL_RANGE_JPEG || std::string(desc->name).rfind("yuvj", 0) == 0;
    const int depth = desc->comp[0].depth;
    const int sampleBytes = depth > 8 ? 2 : 1;
    picture_.planeCount = 3;
    picture_.width = width;
    picture_.height = height;
    picture_.pixelFormat = pixelFormat;
    picture_.colourRange = colourRange;
    picture_.colourSpace = colourSpace;

    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : desc->log2_chroma_w;
        const int shiftY = plane == 0 ? 0 : desc->log2_chroma_h;
        // Rounds up, so an odd size keeps its last column: width 353 with a chroma shift of 1
        // gives 177.
        const int planeWidth = (width + (1 << shiftX) - 1) >> shiftX;
        const int planeHeight = (height + (1 << shiftY) - 1) >> shiftY;
        // Rounds the row length up to a multiple of 64: 177 bytes give a stride of 192.
        const size_t stride =
            (static_cast<size_t>(planeWidth) * sampleBytes + kAlignment - 1) / kAlignment * kAlignment;
        auto& bytes = storage_[plane];
        // The extra kAlignment bytes leave room to move `base` forward to a boundary.
        bytes.assign(stride * planeHeight + kAlignment, 0);
        auto* base = bytes.data();
        base += (kAlignment - reinterpret_cast<uintptr_t>(base) % kAlignment) % kAlignment;
        for (int row = 0; row < planeHeight; ++row) {
            for (int column = 0; column < planeWidth; ++column) {
                // The sample's column is mapped back to luma columns through the shift, so chroma
                // quadrant edges match the luma ones.
                const bool right = (column << shiftX) >= width / 2;
                const bool bottom = (row << shiftY) >= height / 2;
                double yuv[3];
                ToYuv(kQuadrantColours[(bottom ? 2 : 0) + (right ? 1 : 0)], colourSpace, fullRange, &yuv[0], &yuv[1],
                      &yuv[2]);
                // Scales the 8-bit value to the format's depth and rounds it: at 10 bits, 81.5 * 4
                // + 0.5 gives 326.
                const auto value = static_cast<uint16_t>(yuv[plane] * (1 << (depth - 8)) + 0.5);
                uint8_t* at = base + row * stride + static_cast<size_t>(column) * sampleBytes;
                if (sampleBytes == 2) {
                    at[0] = static_cast<uint8_t>(value & 0xff);  // the LE formats
                    at[1] = static_cast<uint8_t>(value >> 8);
                } else {
                    at[0] = static_cast<uint8_t>(value);
                }
            }
        }
        // The plane pointers point into storage_, so Picture() is valid only while this object
        // lives.
        picture_.planes[plane] = PicturePlane{base, static_cast<int32_t>(stride)};
    }
}

}  // namespace zevrin::test
