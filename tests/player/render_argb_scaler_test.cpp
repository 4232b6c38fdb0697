// The row scaler against libyuv's bilinear scaler, which the renderer used
// before it and still uses where the row scaler does not serve: the same
// rectangle, the same geometry, no byte read or written outside the rows.
#include <gtest/gtest.h>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "player/argb_row_scaler.h"
#include "test_name.h"

namespace zevrin {
namespace {

struct ScaleCase {
    const char* name;
    int32_t sourceWidth, sourceHeight, width, height;
};

std::ostream& operator<<(std::ostream& out, const ScaleCase& c) { return out << c.name; }

// Smooth in both directions (a few levels per pixel, different per byte), so
// that a sample taken a pixel off shows, while rounding differences do not.
uint8_t SourceByte(int32_t x, int32_t y, int byte) {
    const int32_t steps[4][2] = {{3, 1}, {1, 4}, {2, 2}, {5, 0}};
    const int32_t level = (x * steps[byte][0] + y * steps[byte][1] + byte * 40) % 510;
    return static_cast<uint8_t>(level < 256 ? level : 509 - level);
}

// Each source row its own allocation of exactly its size, so that AddressSanitizer
// sees any read past a row's end.
struct Source {
    int32_t width, height;
    std::vector<std::unique_ptr<uint8_t[]>> rows;
    std::vector<uint8_t> whole;  // the same pixels in one block, for libyuv

    Source(int32_t w, int32_t h) : width(w), height(h), whole(static_cast<size_t>(w) * h * 4) {
        for (int32_t y = 0; y < h; ++y) {
            rows.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(w) * 4));
            for (int32_t x = 0; x < w; ++x) {
                for (int byte = 0; byte < 4; ++byte) {
                    const uint8_t value = SourceByte(x, y, byte);
                    rows.back()[static_cast<size_t>(x) * 4 + byte] = value;
                    whole[(static_cast<size_t>(y) * w + x) * 4 + byte] = value;
                }
            }
        }
    }
};

constexpr uint8_t kUntouched = 0xA5;
constexpr int32_t kStridePadding = 64;  // bytes after each output row that must stay untouched

class ArgbRowScalerTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ArgbRowScalerTest, MatchesLibyuvBilinearAndStaysInItsRows) {
    const ScaleCase& c = GetParam();
    if (!ArgbRowScaler::Serves(c.sourceWidth, c.width)) GTEST_SKIP() << "no AVX2 path on this machine or build";
    const Source source(c.sourceWidth, c.sourceHeight);
    std::vector<int32_t> asked;
    const auto rows = [&](int32_t index) -> const uint8_t* {
        asked.push_back(index);
        return index >= 0 && index < source.height ? source.rows[static_cast<size_t>(index)].get() : nullptr;
    };
    const int32_t stride = c.width * 4 + kStridePadding;
    std::vector<uint8_t> ours(static_cast<size_t>(stride) * c.height, kUntouched);
    ArgbRowScaler scaler;
    ASSERT_TRUE(scaler.Scale(c.sourceWidth, c.sourceHeight, rows, ours.data(), stride, c.width, c.height));

    std::vector<uint8_t> reference(static_cast<size_t>(c.width) * c.height * 4);
    ASSERT_EQ(libyuv::ARGBScale(source.whole.data(), c.sourceWidth * 4, c.sourceWidth, c.sourceHeight, reference.data(),
                                c.width * 4, c.width, c.height, libyuv::kFilterBilinear),
              0);
    int worst = 0, worstX = 0, worstY = 0;
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width * 4; ++x) {
            const int difference = std::abs(ours[static_cast<size_t>(y) * stride + x] -
                                            reference[(static_cast<size_t>(y) * c.width) * 4 + x]);
            if (difference > worst) worst = difference, worstX = x / 4, worstY = y;
        }
        for (int32_t x = c.width * 4; x < stride; ++x) {
            ASSERT_EQ(ours[static_cast<size_t>(y) * stride + x], kUntouched) << "written past row " << y;
        }
    }
    // libyuv's column weights sum to 127/128 (up to 2 levels darker), and
    // each scaler rounds twice with weights of 6 to 8 bits.
    EXPECT_LE(worst, 4) << "at " << worstX << "," << worstY;
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end())) << "rows are asked for in rising order";
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ArgbRowScalerTest,
    ::testing::Values(ScaleCase{"HdUpToAnOddNearFullHdView", 1280, 720, 1917, 1079},
                      ScaleCase{"FullHdDownByAFewPixels", 1920, 1080, 1917, 1079},
                      ScaleCase{"FullHdToNearlyHalf", 1920, 1080, 1000, 560},
                      ScaleCase{"FullHdToAQuarter", 1920, 1080, 480, 270},
                      ScaleCase{"FullHdToAnOddThird", 1920, 1080, 639, 359}, ScaleCase{"ExactlyHalf", 64, 36, 32, 18},
                      ScaleCase{"SameSize", 35, 21, 35, 21}, ScaleCase{"OnlyTaller", 33, 17, 33, 40},
                      ScaleCase{"OnlyWider", 17, 9, 61, 9}, ScaleCase{"TinyToLarge", 3, 2, 203, 117},
                      ScaleCase{"OnePixelToARow", 1, 1, 9, 4}, ScaleCase{"OneColumnTaller", 1, 5, 3, 11},
                      ScaleCase{"ToOnePixel", 2, 2, 1, 1}, ScaleCase{"NarrowerThanAGroup", 9, 7, 5, 3}),
    test::CaseName());

TEST(ArgbRowScaler, RefusesWhatItDoesNotServe) {
    ArgbRowScaler scaler;
    std::vector<uint8_t> pixels(64 * 4, kUntouched);
    const auto rows = [&](int32_t) -> const uint8_t* { return pixels.data(); };
    EXPECT_FALSE(ArgbRowScaler::Serves(100, 24)) << "less than a quarter as wide";
    EXPECT_FALSE(scaler.Scale(100, 10, rows, pixels.data(), 64 * 4, 24, 1));
    EXPECT_FALSE(scaler.Scale(8, 0, rows, pixels.data(), 64 * 4, 8, 1));
    EXPECT_FALSE(scaler.Scale(8, 8, rows, pixels.data(), 64 * 4, 8, 0));
    EXPECT_FALSE(scaler.Scale(0, 8, rows, pixels.data(), 64 * 4, 8, 8));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == kUntouched; }));
}

TEST(ArgbRowScaler, AMissingSourceRowFailsTheScale) {
    if (!ArgbRowScaler::Serves(16, 24)) GTEST_SKIP() << "no AVX2 path on this machine or build";
    const Source source(16, 8);
    for (const int32_t height : {4, 20}) {  // both orders of work
        const auto rows = [&](int32_t index) -> const uint8_t* {
            return index < 3 ? source.rows[static_cast<size_t>(index)].get() : nullptr;
        };
        std::vector<uint8_t> pixels(static_cast<size_t>(24) * 4 * height);
        ArgbRowScaler scaler;
        EXPECT_FALSE(scaler.Scale(16, 8, rows, pixels.data(), 24 * 4, 24, height)) << height;
    }
}

}  // namespace
}  // namespace zevrin
