// The converter against libyuv converting the whole picture and scaling its
// 32-bit pixels bilinearly, which is what the renderer shows where no faster
// path serves. The faster paths (rows converted on demand, pairs of rows
// blended before converting) must show the same picture. Views under a
// third of the picture's area (a sixth with the row scaler) scale the planes
// first instead, a different bilinear picture this test does not cover.
#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "player/picture_converter.h"
#include "test_name.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace zevrin {
namespace {

struct ConvertCase {
    const char* name;
    AVPixelFormat format;
    int32_t pictureWidth, pictureHeight, width, height;
};

std::ostream& operator<<(std::ostream& out, const ConvertCase& c) { return out << c.name; }

// Sharp steps in both directions on every plane, so that a row or a weight
// taken wrongly shows; the levels stay where limited-range BT.601 gives
// colours inside the RGB cube, so neither order of work clamps.
int Luma(int32_t x, int32_t y) { return 72 + (x * 7 + y * 11) % 108; }
int ChromaU(int32_t x, int32_t y) { return 96 + (x * 3 + y * 13) % 65; }
int ChromaV(int32_t x, int32_t y) { return 96 + (x * 11 + y * 5) % 65; }

template <typename Sample>
struct Planes {
    int32_t width, height, chromaWidth, chromaHeight;
    std::vector<Sample> y, u, v;

    Planes(int32_t w, int32_t h, int shiftX, int shiftY, int bits)
        : width(w),
          height(h),
          chromaWidth((w + (1 << shiftX) - 1) >> shiftX),
          chromaHeight((h + (1 << shiftY) - 1) >> shiftY),
          y(static_cast<size_t>(w) * h),
          u(static_cast<size_t>(chromaWidth) * chromaHeight),
          v(u.size()) {
        const int scale = 1 << (bits - 8);
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t x = 0; x < w; ++x)
                y[static_cast<size_t>(row) * w + x] = static_cast<Sample>(Luma(x, row) * scale);
        }
        for (int32_t row = 0; row < chromaHeight; ++row) {
            for (int32_t x = 0; x < chromaWidth; ++x) {
                u[static_cast<size_t>(row) * chromaWidth + x] = static_cast<Sample>(ChromaU(x, row) * scale);
                v[static_cast<size_t>(row) * chromaWidth + x] = static_cast<Sample>(ChromaV(x, row) * scale);
            }
        }
    }

    DecodedPicture Picture(AVPixelFormat format) const {
        constexpr auto kBytes = static_cast<int32_t>(sizeof(Sample));
        return DecodedPicture{3,
                              {{reinterpret_cast<const uint8_t*>(y.data()), width * kBytes},
                               {reinterpret_cast<const uint8_t*>(u.data()), chromaWidth * kBytes},
                               {reinterpret_cast<const uint8_t*>(v.data()), chromaWidth * kBytes}},
                              width,
                              height,
                              format,
                              AVCOL_RANGE_MPEG,
                              AVCOL_SPC_UNSPECIFIED};
    }
};

// The whole picture converted with libyuv, as 32-bit pixels w x h.
template <typename Sample>
std::vector<uint8_t> ConvertWhole(const Planes<Sample>& p, AVPixelFormat format) {
    std::vector<uint8_t> argb(static_cast<size_t>(p.width) * p.height * 4);
    const libyuv::YuvConstants* constants = &libyuv::kYuvI601Constants;
    int result = -1;
    if constexpr (sizeof(Sample) == 1) {
        const auto convert = format == AV_PIX_FMT_YUV420P   ? libyuv::I420ToARGBMatrix
                             : format == AV_PIX_FMT_YUV422P ? libyuv::I422ToARGBMatrix
                                                            : libyuv::I444ToARGBMatrix;
        result = convert(p.y.data(), p.width, p.u.data(), p.chromaWidth, p.v.data(), p.chromaWidth, argb.data(),
                         p.width * 4, constants, p.width, p.height);
    } else {
        result = libyuv::I010ToARGBMatrix(p.y.data(), p.width, p.u.data(), p.chromaWidth, p.v.data(), p.chromaWidth,
                                          argb.data(), p.width * 4, constants, p.width, p.height);
    }
    EXPECT_EQ(result, 0);
    return argb;
}

template <typename Sample>
void ExpectConvertedAsLibyuvScales(const ConvertCase& c, int shiftX, int shiftY, int bits) {
    const Planes<Sample> planes(c.pictureWidth, c.pictureHeight, shiftX, shiftY, bits);
    const std::vector<uint8_t> whole = ConvertWhole(planes, c.format);
    std::vector<uint8_t> reference(static_cast<size_t>(c.width) * c.height * 4);
    ASSERT_EQ(libyuv::ARGBScale(whole.data(), c.pictureWidth * 4, c.pictureWidth, c.pictureHeight, reference.data(),
                                c.width * 4, c.width, c.height, libyuv::kFilterBilinear),
              0);

    // The display's rows: 64-byte aligned, longer than the view.
    const int32_t stride = (c.width * 4 + 64 + 63) / 64 * 64;
    std::vector<uint8_t> ours(static_cast<size_t>(stride) * c.height + 64);
    uint8_t* pixels = ours.data() + (64 - reinterpret_cast<uintptr_t>(ours.data()) % 64) % 64;
    PictureConverter converter(AV_PIX_FMT_BGR0);
    ASSERT_TRUE(converter.Convert(planes.Picture(c.format), pixels, stride, c.width, c.height));

    int worst = 0, worstX = 0, worstY = 0;
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            // The fourth byte is padding the display ignores.
            for (int byte = 0; byte < 3; ++byte) {
                const int difference = std::abs(pixels[static_cast<size_t>(y) * stride + x * 4 + byte] -
                                                reference[(static_cast<size_t>(y) * c.width + x) * 4 + byte]);
                if (difference > worst) {
                    worst = difference;
                    worstX = x;
                    worstY = y;
                }
            }
        }
    }
    // Rounding: 6-bit column weights against libyuv's 7-bit ones, and the
    // rows blended before or after converting.
    EXPECT_LE(worst, 8) << "at " << worstX << "," << worstY;
}

class PictureConverterTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(PictureConverterTest, ShowsWhatLibyuvConvertingAndScalingShows) {
    const ConvertCase& c = GetParam();
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(c.format);
    ASSERT_NE(layout, nullptr);
    const int bits = layout->comp[0].depth;
    if (bits > 8) {
        ExpectConvertedAsLibyuvScales<uint16_t>(c, layout->log2_chroma_w, layout->log2_chroma_h, bits);
    } else {
        ExpectConvertedAsLibyuvScales<uint8_t>(c, layout->log2_chroma_w, layout->log2_chroma_h, bits);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureConverterTest,
    ::testing::Values(ConvertCase{"OwnSize", AV_PIX_FMT_YUV420P, 1280, 720, 1280, 720},
                      ConvertCase{"ShrunkToAnOddWidth", AV_PIX_FMT_YUV420P, 1280, 720, 839, 472},
                      ConvertCase{"ShrunkToNearlyHalfTheHeight", AV_PIX_FMT_YUV420P, 1920, 1080, 1500, 560},
                      ConvertCase{"ARowAndThreeColumnsLess", AV_PIX_FMT_YUV420P, 1920, 1080, 1917, 1079},
                      ConvertCase{"AFifthShorter", AV_PIX_FMT_YUV420P, 1280, 720, 1000, 560},
                      ConvertCase{"OddPictureShrunk", AV_PIX_FMT_YUV420P, 321, 241, 250, 150},
                      ConvertCase{"Enlarged", AV_PIX_FMT_YUV420P, 1280, 720, 1917, 1079},
                      ConvertCase{"FourTwoTwoShrunk", AV_PIX_FMT_YUV422P, 1280, 720, 839, 472},
                      ConvertCase{"FourFourFourShrunk", AV_PIX_FMT_YUV444P, 640, 360, 401, 223},
                      ConvertCase{"TenBitShrunk", AV_PIX_FMT_YUV420P10LE, 1280, 720, 839, 472}),
    test::CaseName());

}  // namespace
}  // namespace zevrin
