/*
 * Checks ComputeDestinationRect against a table of client sizes, stretch modes and picture sizes,
 * with one parameterised test per row. Each edge is compared on its own, so a failure names the
 * edge that differs.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "player/video_renderer.h"

namespace zevrin {
namespace {

// Takes the client size, stretch mode and picture size in, and gives the rectangle expected out in
// client coordinates.
struct RectCase {
    const char* name;
    int32_t clientWidth, clientHeight, mode, pictureWidth, pictureHeight;
    Rect expected;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const RectCase& c) { return out << c.name; }

class DestinationRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(DestinationRectTest, MatchesTheTable) {
    const RectCase& c = GetParam();
    const Rect r = ComputeDestinationRect(c.clientWidth, c.clientHeight, c.mode, c.pictureWidth, c.pictureHeight);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
}

// Worked rows: 800x600 in 16:9 is 800*9/16 = 450 tall, top (600-450)/2 = 75. 800x400 in 4:3 is
// 400*4/3 = 533 wide, left 133, right 133+533 = 666. A 720x576 picture in 1000x500 is 500*720/576
// = 625 wide, left 187. A zero width still centres the empty rectangle at half the other side, top
// 250. The final lambda names each instance from its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, DestinationRectTest,
    ::testing::Values(RectCase{"Wide16x9ExactlyFills", 1280, 720, 3, 720, 576, {0, 0, 1280, 720}},
                      RectCase{"Wide16x9In4x3IsLetterboxed", 800, 600, 3, 720, 576, {0, 75, 800, 525}},
                      RectCase{"Classic4x3InWideIsPillarboxed", 800, 400, 2, 720, 576, {133, 0, 666, 400}},
                      RectCase{"OwnAspectOfThePicture", 1000, 500, 0, 720, 576, {187, 0, 812, 500}},
                      RectCase{"AnyOtherModeIsOwnAspect", 1001, 501, 7, 1920, 1080, {55, 0, 945, 501}},
                      RectCase{"NegativeModeIsOwnAspect", 1001, 501, -1, 3, 1, {0, 84, 1001, 417}},
                      RectCase{"FillIgnoresThePictureShape", 800, 600, 1, 720, 576, {0, 0, 800, 600}},
                      RectCase{"MinimisedFill", 0, 0, 1, 720, 576, {0, 0, 0, 0}},
                      RectCase{"Minimised16x9", 0, 0, 3, 720, 576, {0, 0, 0, 0}},
                      RectCase{"MinimisedOwnAspect", 0, 0, 0, 720, 576, {0, 0, 0, 0}},
                      RectCase{"NoWidthIsEmpty", 0, 500, 3, 720, 576, {0, 250, 0, 250}},
                      RectCase{"NoHeightIsEmpty", 640, 0, 2, 720, 576, {320, 0, 320, 0}},
                      // Odd sizes: the truncations and halvings round toward zero.
                      RectCase{"OddClientLetterbox", 801, 601, 3, 720, 576, {0, 75, 801, 525}},
                      RectCase{"OddClientPillarbox", 799, 401, 2, 720, 576, {132, 0, 666, 401}},
                      RectCase{"OddPictureOwnAspect", 1001, 501, 0, 721, 577, {187, 0, 813, 501}},
                      RectCase{"OnePixel4x3", 1, 1, 2, 1, 1, {0, 0, 1, 0}}),
    [](const ::testing::TestParamInfo<RectCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zevrin
