/*
 * Builds a test picture in a planar three-component YUV layout whose four quadrants carry
 * kQuadrantColours. The object owns the storage, and each plane starts at a 64-byte boundary. The
 * constructor reads the bit depth and chroma subsampling from libavutil's format descriptor. It
 * converts each quadrant colour with ToYuv, writes one sample per plane position, and stores the
 * plane pointers and strides in picture_.
 */
#include "render_test_picture.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zevrin::test {
namespace {

constexpr size_t kAlignment = 64;

// Limited-range BT.601, what libswscale assumes by default.
void ToYuv(const Rgb& c, double* y, double* cb, double* cr) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    *y = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
    *cb = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
    *cr = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
}

}  // namespace

QuadrantPicture::QuadrantPicture(int32_t width, int32_t height, int32_t pixelFormat) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    // Any layout that is not three-component and planar is refused with an exception.
    if (desc == nullptr || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
        throw std::invalid_argument("not a planar YUV format");
    const int depth = desc->comp[0].depth;
    const int sampleBytes = depth > 8 ? 2 : 1;
    picture_.planeCount = 3;
    picture_.width = width;
    picture_.height = height;
    picture_.pixelFormat = pixelFormat;

    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : desc->log2_chroma_w;
        const int shiftY = plane == 0 ? 0 : desc->log2_chroma_h;
        // Chroma sizes round up: a width of 321 with log2_chroma_w 1 gives 161 chroma columns.
        const int planeWidth = (width + (1 << shiftX) - 1) >> shiftX;
        const int planeHeight = (height + (1 << shiftY) - 1) >> shiftY;
        // Rows are padded to a multiple of 64 bytes: 161 one-byte samples give a stride of 192,
        // and 161 two-byte samples give 384.
        const size_t stride = (static_cast<size_t>(planeWidth) * sampleBytes + kAlignment - 1) / kAlignment * kAlignment;
        auto& bytes = storage_[plane];
        // The extra kAlignment bytes leave room to move the start forward to an aligned address
        // while keeping every row inside the buffer.
        bytes.assign(stride * planeHeight + kAlignment, 0);
        auto* base = bytes.data();
        base += (kAlignment - reinterpret_cast<uintptr_t>(base) % kAlignment) % kAlignment;
        for (int row = 0; row < planeHeight; ++row) {
            for (int column = 0; column < planeWidth; ++column) {
                // A chroma position is mapped back to luma coordinates before the halfway test.
                // For width 321, luma column 160 and chroma column 80 both count as right.
                const bool right = (column << shiftX) >= width / 2;
                const bool bottom = (row << shiftY) >= height / 2;
                double yuv[3];
                ToYuv(kQuadrantColours[(bottom ? 2 : 0) + (right ? 1 : 0)], &yuv[0], &yuv[1], &yuv[2]);
                // The 8-bit value is scaled to the sample depth and rounded, so luma 16 becomes 64
                // at 10 bits.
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
        picture_.planes[plane] = PicturePlane{base, static_cast<int32_t>(stride)};
    }
}

}  // namespace zevrin::test
