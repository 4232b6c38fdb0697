// StreamTimeline: the unit of the device's clock, and one continuous
// timeline over wraps, restarts and pauses.
#include <gtest/gtest.h>

#include "mux/stream_timeline.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

// One row of the parameterised test: frames of one kind, spacing apart, and the unit detection
// must settle on.
struct UnitCase {
    const char* name;
    MediaKind kind;
    uint64_t spacing;
    TimestampUnit expected;
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class UnitDetection : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitDetection, SpacingOfConsecutiveFramesTellsTheUnit) {
    const UnitCase& c = GetParam();
    StreamTimeline timeline(TimestampUnit::Detect);
    uint64_t t = 1'700'000'000'000;
    // The unit must still be unknown after two frames. The fourth frame, observed after the loop,
    // gives three spacings and must settle it. The state after the third frame is not checked.
    for (int i = 0; i < 3; ++i, t += c.spacing) {
        EXPECT_FALSE(timeline.unitKnown());
        timeline.observe(c.kind, t);
    }
    timeline.observe(c.kind, t);
    ASSERT_TRUE(timeline.unitKnown());
    EXPECT_EQ(timeline.unit(), c.expected);
}

// For video, a spacing of 1000 is expected as milliseconds but 8333 as microseconds, so the split
// lies between those two spacings.
INSTANTIATE_TEST_SUITE_P(
    Spacings, UnitDetection,
    ::testing::Values(UnitCase{"Video25fpsMs", MediaKind::Video, 40, TimestampUnit::Milliseconds},
                      UnitCase{"Video25fpsUs", MediaKind::Video, 40'000, TimestampUnit::Microseconds},
                      UnitCase{"Video120fpsUs", MediaKind::Video, 8'333, TimestampUnit::Microseconds},
                      UnitCase{"Video1fpsMs", MediaKind::Video, 1000, TimestampUnit::Milliseconds},
                      UnitCase{"AacMs", MediaKind::Audio, 21, TimestampUnit::Milliseconds},
                      UnitCase{"G711Us", MediaKind::Audio, 20'000, TimestampUnit::Microseconds}),
    zevrin::test::CaseName());

// Video falls at 0, 40000 and 80000, with audio 5 later. Mixed kinds would give spacings of 5 and
// 39995, while per kind every spacing is 40000.
TEST(UnitDetection, InterleavedKindsAreMeasuredApart) {
    // Audio 5 ms after each picture: only same-kind spacings count.
    StreamTimeline timeline(TimestampUnit::Detect);
    for (uint64_t i = 0; i < 3; ++i) {
        timeline.observe(MediaKind::Video, 40'000 * i);
        timeline.observe(MediaKind::Audio, 40'000 * i + 5);
    }
    ASSERT_TRUE(timeline.unitKnown());
    EXPECT_EQ(timeline.unit(), TimestampUnit::Microseconds);
}

TEST(UnitDetection, SettlesOnMillisecondsWithoutSpacing) {
    StreamTimeline timeline(TimestampUnit::Detect);
    // There are only zero spacings here, and unit() then reports milliseconds.
    for (int i = 0; i < 60; ++i) timeline.observe(MediaKind::Video, 5);
    EXPECT_EQ(timeline.unit(), TimestampUnit::Milliseconds);
}

TEST(Timeline, StartsAtZeroAndFollowsTheClock) {
    StreamTimeline timeline(TimestampUnit::Milliseconds);
    EXPECT_EQ(timeline.map(1'700'000'000'000), 0);
    // Each millisecond maps to 1000 timeline units, counted from the first timestamp.
    EXPECT_EQ(timeline.map(1'700'000'000'040), 40'000);
    // Audio slightly out of order stays where it belongs.
    EXPECT_EQ(timeline.map(1'700'000'000'030), 30'000);
    EXPECT_EQ(timeline.map(1'700'000'000'080), 80'000);
    EXPECT_EQ(timeline.discontinuities(), 0u);
}

TEST(Timeline, ThirtyTwoBitWrapContinues) {
    StreamTimeline timeline(TimestampUnit::Milliseconds);
    // The frame at nearWrap + 40 sits 10 below the 32-bit limit, so 0 comes 11 ms later. That is
    // 51 ms after the start, or 51000, inside the bounds checked below.
    const uint64_t nearWrap = 0xffffffffull - 50;
    EXPECT_EQ(timeline.map(nearWrap), 0);
    EXPECT_EQ(timeline.map(nearWrap + 40), 40'000);
    // The device's 32-bit counter wrapped: 1 ms after 0xffffffff.
    const int64_t after = timeline.map(0);
    EXPECT_GT(after, 40'000);
    EXPECT_LE(after, 120'000);
    EXPECT_EQ(timeline.map(40), after + 40'000);
}

TEST(Timeline, SixtyFourBitWrapIsOneStep) {
    StreamTimeline timeline(TimestampUnit::Microseconds);
    // From UINT64_MAX - 20000 to 19999 is 20000 + 1 + 19999 = 40000 microseconds, and this wrap
    // counts no discontinuity.
    EXPECT_EQ(timeline.map(UINT64_MAX - 20'000), 0);
    EXPECT_EQ(timeline.map(19'999), 40'000);
    EXPECT_EQ(timeline.discontinuities(), 0u);
}

TEST(Timeline, RestartedClockAfterReconnectionContinuesAfterTheLastFrame) {
    StreamTimeline timeline(TimestampUnit::Milliseconds);
    timeline.map(5'000'000);
    timeline.map(5'000'040);
    timeline.markReconnect();
    // The restarted clock is far below the last 5000040. The frame is placed 40000 after the last
    // frame, at 80000.
    const int64_t first = timeline.map(0);
    EXPECT_EQ(first, 80'000);
    EXPECT_EQ(timeline.map(40), 120'000);
    EXPECT_EQ(timeline.discontinuities(), 1u);
}

TEST(Timeline, ReconnectionOnAContinuingClockKeepsTheRealPause) {
    StreamTimeline timeline(TimestampUnit::Milliseconds);
    timeline.map(10'000);
    timeline.markReconnect();
    // A forward step of 3000 ms after a reconnect is kept as a real pause of 3000000, with no
    // discontinuity.
    EXPECT_EQ(timeline.map(13'000), 3'000'000);
    EXPECT_EQ(timeline.discontinuities(), 0u);
}

TEST(Timeline, ReconnectionSlightlyBackInTimeIsBridged) {
    StreamTimeline timeline(TimestampUnit::Milliseconds);
    timeline.map(10'000);
    timeline.map(10'300);
    timeline.markReconnect();
    // The clock resumes 200 ms before the last frame, which sits at 300000; the frame must still
    // land after it.
    EXPECT_GT(timeline.map(10'100), 300'000);
}

TEST(Timeline, PauseLongerThanTheLimitIsBridged) {
    // The second argument limits pauses on the mapped scale. A 1.5 s pause stays, but the 58.5 s
    // jump becomes 40000 after the last frame.
    StreamTimeline timeline(TimestampUnit::Milliseconds, 2'000'000);
    timeline.map(0);
    EXPECT_EQ(timeline.map(1'500), 1'500'000);
    EXPECT_EQ(timeline.map(60'000), 1'540'000);
    EXPECT_EQ(timeline.map(60'040), 1'580'000);
}

}  // namespace
}  // namespace zevrin
