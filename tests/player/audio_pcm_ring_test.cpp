// The PCM ring's sizes and rules, checked against a plain FIFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "player/pcm_ring.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

// One row of the rate table: the capacity CapacityForRate must return, where 0 means Create must
// refuse. Each positive row is 32 times the rate, rounded down to a multiple of 512: 44100 gives
// 1411200, which rounds down to 1411072, and 15 gives 480, which rounds down to 0.
struct CapacityCase {
    int32_t sampleRate;
    int32_t capacity;
};

class PcmRingCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(PcmRingCapacity, FollowsTheRateAndOnlyPositiveCapacitiesMakeARing) {
    const CapacityCase& c = GetParam();
    EXPECT_EQ(PcmRing::CapacityForRate(c.sampleRate), c.capacity);
    // Create gets the computed capacity, not the table value, so a rate that yields 0 also shows
    // that Create refuses it.
    auto ring = PcmRing::Create(PcmRing::CapacityForRate(c.sampleRate));
    if (c.capacity > 0) {
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->Capacity(), c.capacity);
        EXPECT_EQ(ring->Waiting(), 0);
    } else {
        EXPECT_EQ(ring, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PcmRingCapacity,
                         ::testing::Values(CapacityCase{48000, 1536000}, CapacityCase{44100, 1411072},
                                           CapacityCase{8000, 256000}, CapacityCase{16, 512}, CapacityCase{15, 0},
                                           CapacityCase{0, 0}, CapacityCase{-8000, 0},
                                           // 8 GiB would not fit a 32-bit size
                                           CapacityCase{std::numeric_limits<int32_t>::max(), 0}),
                         [](const auto& row) {
                             // A negative rate is spelled as "minus8000", because a gtest case
                             // name may hold only letters, digits and underscores.
                             const int32_t rate = row.param.sampleRate;
                             return rate < 0 ? "minus" + std::to_string(-rate) : std::to_string(rate);
                         });

// Checks refusal directly, whatever CapacityForRate returns.
TEST(PcmRingCreate, RefusesNonPositiveCapacity) {
    EXPECT_EQ(PcmRing::Create(0), nullptr);
    EXPECT_EQ(PcmRing::Create(-512), nullptr);
}

// One step of a script run against the ring and a reference FIFO.
enum class Op { Write, Read, WriteNull, ReadNull };
struct Step {
    Op op;
    int32_t count;
    int32_t expected;  // bytes taken or copied
};
struct Script {
    const char* name;
    std::vector<Step> steps;
};

class PcmRingScript : public ::testing::TestWithParam<Script> {};

// Capacity 512 (a 16 Hz ring): storage of 513 bytes.
TEST_P(PcmRingScript, KeepsOrderAndCounts) {
    // 16 Hz gives the smallest ring in the table, so the scripts can fill and wrap it with only a
    // few hundred bytes.
    auto ring = PcmRing::Create(PcmRing::CapacityForRate(16));
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->Capacity(), 512);
    // The reference FIFO. Writes append only the prefix the ring accepted, and reads pop what was
    // copied, so its size is what Waiting must report.
    std::deque<uint8_t> model;
    // The bytes cycle through 1 to 251 and are never 0. Because the read buffer starts zeroed, a
    // byte the ring failed to copy can never match.
    uint8_t next = 1;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        switch (step.op) {
            case Op::Write: {
                // At least one element, so data() points to real memory even when count is 0 or
                // negative; only the Null ops test a null pointer.
                std::vector<uint8_t> bytes(static_cast<size_t>(std::max(step.count, 1)));
                for (auto& b : bytes) {
                    b = next;
                    next = static_cast<uint8_t>(next % 251 + 1);
                }
                ASSERT_EQ(ring->Write(bytes.data(), step.count), step.expected);
                // A short write takes the first `expected` bytes, so only those enter the model.
                model.insert(model.end(), bytes.begin(), bytes.begin() + step.expected);
                break;
            }
            case Op::Read: {
                std::vector<uint8_t> out(static_cast<size_t>(std::max(step.count, 1)), 0);
                ASSERT_EQ(ring->Read(out.data(), step.count), step.expected);
                for (int32_t i = 0; i < step.expected; ++i) {
                    ASSERT_EQ(out[static_cast<size_t>(i)], model.front()) << "byte " << i;
                    model.pop_front();
                }
                break;
            }
            case Op::WriteNull:
                ASSERT_EQ(ring->Write(nullptr, step.count), step.expected);
                break;
            case Op::ReadNull:
                ASSERT_EQ(ring->Read(nullptr, step.count), step.expected);
                break;
        }
        // Checked after every step, including refused ones, so a call that takes nothing must also
        // leave the count unchanged.
        ASSERT_EQ(ring->Waiting(), static_cast<int32_t>(model.size()));
    }
}

// Example from WrapsExactlyAtLastSlot: after 512 bytes in and out, the next write begins at the
// last of the 513 storage slots, so the 2-byte write spans that slot and slot 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, PcmRingScript,
    ::testing::Values(
        Script{"FullAtCapacityOneByteStaysFree",
               {{Op::Write, 512, 512}, {Op::Write, 1, 0}, {Op::Read, 1, 1}, {Op::Write, 5, 1}, {Op::Read, 600, 512}}},
        Script{"OverfullWriteKeepsCapacityDropsRest", {{Op::Write, 700, 512}, {Op::Read, 1000, 512}, {Op::Read, 1, 0}}},
        Script{"WrapsAroundStorageEnd",
               {{Op::Write, 400, 400}, {Op::Read, 300, 300}, {Op::Write, 400, 400}, {Op::Read, 600, 500}}},
        Script{"WrapsExactlyAtLastSlot",
               {{Op::Write, 512, 512},
                {Op::Read, 512, 512},
                {Op::Write, 2, 2},
                {Op::Read, 2, 2},
                {Op::Write, 512, 512},
                {Op::Read, 512, 512}}},
        Script{"ReadsAtMostWhatWaits", {{Op::Read, 10, 0}, {Op::Write, 100, 100}, {Op::Read, 1000, 100}}},
        Script{"NullOrNonPositiveTakesNothing",
               {{Op::Write, 10, 10},
                {Op::WriteNull, 10, 0},
                {Op::Write, 0, 0},
                {Op::Write, -5, 0},
                {Op::ReadNull, 10, 0},
                {Op::Read, 0, 0},
                {Op::Read, -1, 0},
                {Op::Read, 10, 10}}}),
    zevrin::test::CaseName());

// A writer and a reader on two threads (as the decode worker and the sound
// device): every byte arrives once, in order.
TEST(PcmRingThreads, WriterAndReaderKeepTheByteOrder) {
    auto ring = PcmRing::Create(PcmRing::CapacityForRate(16));
    ASSERT_NE(ring, nullptr);
    // 1 MiB is about 2000 times the 512-byte capacity, so both sides wrap many times and often
    // find the ring full or empty.
    constexpr int64_t kTotal = 1 << 20;
    std::thread writer([&] {
        std::vector<uint8_t> block(300);
        int64_t sent = 0;
        while (sent < kTotal) {
            // Block sizes vary from 97 to 296, so they fit the 300-byte block; the last write is
            // clipped to what remains.
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(97 + sent % 200, kTotal - sent));
            for (int32_t i = 0; i < want; ++i) {
                // Each byte is its stream position mod 253, so the reader can check it from its
                // own count alone. Bytes the ring refuses are rebuilt from the new `sent` and sent
                // again.
                block[static_cast<size_t>(i)] = static_cast<uint8_t>((sent + i) % 253);
            }
            const int32_t taken = ring->Write(block.data(), want);
            sent += taken;
            if (taken == 0) {
                std::this_thread::yield();
            }
        }
    });
    // 333-byte reads, so read boundaries do not line up with write boundaries.
    std::vector<uint8_t> out(333);
    int64_t received = 0;
    bool inOrder = true;
    while (received < kTotal) {
        const int32_t got = ring->Read(out.data(), static_cast<int32_t>(out.size()));
        for (int32_t i = 0; i < got; ++i) {
            // The result is latched rather than asserted: returning early from an assertion here
            // would destroy a joinable std::thread and call std::terminate.
            inOrder = inOrder && out[static_cast<size_t>(i)] == static_cast<uint8_t>((received + i) % 253);
        }
        received += got;
        if (got == 0) {
            std::this_thread::yield();
        }
    }
    // Joined before the checks, for the same reason.
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace zevrin
