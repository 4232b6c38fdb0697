// The frame store's rules: where a reader starts, when it waits, when it
// loses its place, how the data area wraps, and what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "player/frame_store.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

// Bytes after each copied payload that the test expects Read to zero.
constexpr size_t kPadding = 64;
constexpr int32_t K = FRAME_TYPE_KEY;
constexpr int32_t A = FRAME_TYPE_AUDIO;
// The type these scenarios use for non-key video frames.
constexpr int32_t V = 2;

// A step of a scenario: write `count` frames of `type` (their payloads carry
// their sequence number), or read and expect a result and, for 1, the
// sequence number of the frame read.
struct Step {
    enum Kind { Write, WriteEmpty, Read } kind;
    int32_t type = 0;
    int32_t count = 1;
    int expected = 0;
    int32_t sequence = 0;
};
// W writes `count` frames, Empty writes one with no payload, R expects result 1 and that sequence,
// and Nothing expects 0.
Step W(int32_t type, int32_t count = 1) { return {Step::Write, type, count}; }
Step Empty(int32_t type) { return {Step::WriteEmpty, type}; }
Step R(int32_t sequence) { return {Step::Read, 0, 1, 1, sequence}; }
Step Nothing() { return {Step::Read, 0, 1, 0, 0}; }

// startAtFirstFrame is applied before any step runs.
struct StoreCase {
    const char* name;
    bool startAtFirstFrame;
    std::vector<Step> steps;
};
// ctest lists the case by its name.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

// What a write of sequence `n` carries: the number itself, then a few bytes
// of its low byte, so lengths differ.
std::vector<uint8_t> PayloadOf(int32_t n) {
    // Lengths run from 4 to 10 bytes. For n=9 the frame is 6 bytes: n in native byte order, then
    // two bytes of 9.
    std::vector<uint8_t> bytes(4 + n % 7, static_cast<uint8_t>(n));
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
}

class StoreRules : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreRules, ReaderFollowsTheRules) {
    auto store = FrameStore::Create();
    ASSERT_TRUE(store);
    store->SetStartAtFirstFrame(GetParam().startAtFirstFrame);
    FrameCursor cursor;
    cursor.store = store.get();
    std::vector<uint8_t> copy;
    std::vector<int32_t> typeOf;
    std::vector<bool> emptyAt;

    for (size_t s = 0; s < GetParam().steps.size(); ++s) {
        const Step& step = GetParam().steps[s];
        SCOPED_TRACE("step " + std::to_string(s));
        if (step.kind != Step::Read) {
            for (int32_t i = 0; i < step.count; ++i) {
                // A frame's expected sequence is how many frames came before it, so the store must
                // number from 0; the LatestSequence check confirms this after every write.
                const auto n = static_cast<int32_t>(typeOf.size());
                const std::vector<uint8_t> payload = step.kind == Step::Write ? PayloadOf(n) : std::vector<uint8_t>{};
                // The high timestamp is the complement of the low one, so a frame from the wrong
                // slot, or swapped halves, shows.
                const FrameInfo frame{step.type, static_cast<int32_t>(payload.size()), static_cast<uint32_t>(n),
                                      ~static_cast<uint32_t>(n), payload.data()};
                ASSERT_TRUE(store->Write(&frame));
                typeOf.push_back(step.type);
                emptyAt.push_back(payload.empty());
            }
            ASSERT_EQ(store->LatestSequence(), static_cast<int32_t>(typeOf.size()) - 1);
            continue;
        }
        StoredFrame frame{};
        ASSERT_EQ(store->Read(&cursor, &frame, copy, kPadding), step.expected);
        // Only a result of 1 fills in a frame to check.
        if (step.expected != 1) continue;
        const int32_t n = step.sequence;
        EXPECT_EQ(frame.type, typeOf.at(n));
        EXPECT_EQ(frame.timestampLow, static_cast<uint32_t>(n));
        EXPECT_EQ(frame.timestampHigh, ~static_cast<uint32_t>(n));
        const std::vector<uint8_t> expected = emptyAt.at(n) ? std::vector<uint8_t>{} : PayloadOf(n);
        ASSERT_EQ(frame.length, static_cast<int32_t>(expected.size()));
        ASSERT_NE(frame.data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), expected);
        EXPECT_EQ(std::vector<uint8_t>(frame.data + frame.length, frame.data + frame.length + kPadding),
                  std::vector<uint8_t>(kPadding, 0));
    }
}

// Example from MoreThanThreeHundredFifty: after reading 0, frames 1 to 351 arrive with a key at
// 346. The reader is too far behind, so one read gives nothing and the next restarts at 346. In
// AfterTheLagReset, key 201 is 150 behind the newest, too old to take, so the reader waits for key
// 352.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreRules,
    ::testing::Values(
        StoreCase{"StartsAtTheNewestKeyFrame", false, {W(V), W(K), W(V), W(K), W(V), R(3), R(4), Nothing()}},
        StoreCase{"NothingBeforeTheFirstKeyFrame", false, {W(V, 3), W(A), Nothing(), W(K), R(4), Nothing()}},
        StoreCase{"KeyFrameFiveOlderIsTaken", false, {W(K), W(V, 5), R(0), R(1)}},
        StoreCase{"KeyFrameSixOlderWaitsForTheNext", false, {W(K), W(V, 6), Nothing(), W(K), R(7), Nothing()}},
        StoreCase{"VideoAndAudioInTheOrderWritten",
                  false,
                  {W(K), W(A), W(V), W(A), W(V), R(0), R(1), R(2), R(3), R(4), Nothing()}},
        StoreCase{"ZeroLengthFramesPassWithAnEmptyPayload", false, {W(K), Empty(V), Empty(A), R(0), R(1), R(2)}},
        StoreCase{"ExactlyThreeHundredFiftyBehindReadsOn", false, {W(K), R(0), W(V, 350), R(1), W(V), R(2)}},
        StoreCase{"MoreThanThreeHundredFiftyBehindRestartsAtTheNewestKey",
                  false,
                  {W(K), R(0), W(V, 345), W(K), W(V, 5), Nothing(), R(346), R(347)}},
        StoreCase{"AfterTheLagResetAnOldKeyIsNotTaken",
                  false,
                  {W(K), R(0), W(V, 200), W(K), W(V, 150), Nothing(), Nothing(), W(K), R(352)}},
        StoreCase{"WithoutVideoTheFirstFrameWrittenComesFirst", true, {W(A, 3), R(0), R(1), R(2), Nothing()}},
        StoreCase{"WithoutVideoAReaderTooLateStartsAtTheNewest",
                  true,
                  {W(A, 400), Nothing(), R(399), Nothing(), W(A), R(400)}}),
    zevrin::test::CaseName());

// Refused: no frame, a negative length, more than the data area holds, and a length with no data.
// None of them takes a sequence. A frame exactly the size of the area is accepted, and `big` is
// one byte longer so each pointer covers its stated length.
TEST(FrameStore, RefusesFramesThatCannotBeCopied) {
    auto store = FrameStore::Create();
    ASSERT_TRUE(store);
    const std::vector<uint8_t> big(static_cast<size_t>(kFrameDataAreaSize) + 1, 7);
    const FrameInfo negative{K, -1, 0, 0, big.data()};
    const FrameInfo tooLong{K, kFrameDataAreaSize + 1, 0, 0, big.data()};
    const FrameInfo noData{K, 10, 0, 0, nullptr};
    EXPECT_FALSE(store->Write(nullptr));
    EXPECT_FALSE(store->Write(&negative));
    EXPECT_FALSE(store->Write(&tooLong));
    EXPECT_FALSE(store->Write(&noData));
    EXPECT_EQ(store->LatestSequence(), -1);

    const FrameInfo wholeArea{K, kFrameDataAreaSize, 0, 0, big.data()};
    EXPECT_TRUE(store->Write(&wholeArea));
    EXPECT_EQ(store->LatestSequence(), 0);
}

// -1 covers an empty store, a null cursor or frame, and a cursor of another store. The final read
// still returns 1 after those refusals.
TEST(FrameStore, ReadRefusesBadArgumentsAndAnEmptyStore) {
    auto store = FrameStore::Create();
    auto other = FrameStore::Create();
    ASSERT_TRUE(store && other);
    std::vector<uint8_t> copy;
    StoredFrame frame{};
    FrameCursor cursor;
    cursor.store = store.get();
    EXPECT_EQ(store->Read(&cursor, &frame, copy, kPadding), -1);  // nothing written yet

    const uint8_t byte = 1;
    const FrameInfo key{K, 1, 0, 0, &byte};
    ASSERT_TRUE(store->Write(&key));
    EXPECT_EQ(store->Read(nullptr, &frame, copy, kPadding), -1);
    EXPECT_EQ(store->Read(&cursor, nullptr, copy, kPadding), -1);
    FrameCursor foreign;
    foreign.store = other.get();
    EXPECT_EQ(store->Read(&foreign, &frame, copy, kPadding), -1);
    EXPECT_EQ(store->Read(&cursor, &frame, copy, kPadding), 1);
}

// A store that has taken 2^31 frames (hours for a device that floods tiny
// frames) keeps handing them out in order.
TEST(FrameStore, ReadsOnPastTwoToTheThirtyOneFrames) {
    // The store starts numbering at 2^31-4, so the 12 frames take sequences 2^31-4 through 2^31+7,
    // beyond int32; the comparison with kFirst+i uses 64 bits.
    constexpr int64_t kFirst = (int64_t{1} << 31) - 4;
    auto store = FrameStore::Create(kFirst);
    ASSERT_TRUE(store);
    FrameCursor cursor;
    cursor.store = store.get();
    std::vector<uint8_t> copy;
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const uint8_t byte = static_cast<uint8_t>(i);
        // Only the first frame is a key, so the reader starts there. Each frame is read right
        // after its write, and the read after that must return 0.
        const FrameInfo frame{i == 0 ? K : V, 1, static_cast<uint32_t>(i), 0, &byte};
        ASSERT_TRUE(store->Write(&frame));
        EXPECT_EQ(store->LatestSequence(), kFirst + i);
        StoredFrame read{};
        ASSERT_EQ(store->Read(&cursor, &read, copy, kPadding), 1);
        EXPECT_EQ(read.timestampLow, static_cast<uint32_t>(i));
        EXPECT_EQ(read.data[0], byte);
        EXPECT_EQ(store->Read(&cursor, &read, copy, kPadding), 0);
    }
}

// A reader waiting for a write is woken by it, or by Interrupt, long before
// the wait's bound; a wait for a frame already written does not wait.
TEST(FrameStore, WaitForWriteEndsWithTheWriteOrAnInterrupt) {
    using Clock = std::chrono::steady_clock;
    // A wait ending in under a quarter of the bound shows the waker ended it, not the timeout.
    constexpr auto kBound = std::chrono::seconds(20);
    auto store = FrameStore::Create();
    ASSERT_TRUE(store);
    FrameCursor cursor;
    cursor.store = store.get();
    const uint8_t byte = 1;
    const FrameInfo key{K, 1, 0, 0, &byte};
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt" : "write");
        // Marks the newest frame as seen, so there is something to wait for: -1 in the write pass,
        // 0 in the interrupt pass.
        cursor.newestSeen = store->LatestSequence();
        const auto begin = Clock::now();
        // The 50 ms delay lets WaitForWrite block before the write or Interrupt arrives.
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (interrupt) {
                store->Interrupt();
            } else {
                store->Write(&key);
            }
        });
        store->WaitForWrite(cursor, kBound);
        waker.join();
        EXPECT_LT(Clock::now() - begin, kBound / 4);
    }
    // The cursor has seen nothing while frame 0 exists, so the wait must return at once.
    cursor.newestSeen = -1;
    const auto begin = Clock::now();
    store->WaitForWrite(cursor, kBound);
    EXPECT_LT(Clock::now() - begin, kBound / 4);
}

// A frame that would run past the end of the data area goes to its start,
// and the next frame right behind it: both show in the bytes of an older
// frame still held in its slot.
TEST(FrameStore, DataAreaWrapsToItsStart) {
    auto store = FrameStore::Create();
    ASSERT_TRUE(store);
    // The first frame leaves 100 bytes at the end, too few for the second, so the second goes to
    // offset 0 and the third to offset 200. Together they overwrite bytes 0 to 299 of the first.
    const std::vector<uint8_t> first(kFrameDataAreaSize - 100, 0x11);
    const std::vector<uint8_t> second(200, 0x22);
    const std::vector<uint8_t> third(100, 0x33);
    for (const auto* payload : {&first, &second, &third}) {
        const FrameInfo frame{payload == &first ? K : V, static_cast<int32_t>(payload->size()), 0, 0, payload->data()};
        ASSERT_TRUE(store->Write(&frame));
    }
    FrameCursor cursor;
    cursor.store = store.get();
    std::vector<uint8_t> copy;
    StoredFrame frame{};
    // The reader starts at the only key, the first frame. Its slot still has its length, but the
    // copy shows the newer bytes at the front.
    ASSERT_EQ(store->Read(&cursor, &frame, copy, kPadding), 1);
    ASSERT_EQ(frame.length, kFrameDataAreaSize - 100);
    std::vector<uint8_t> expected(second);
    expected.insert(expected.end(), third.begin(), third.end());
    expected.insert(expected.end(), first.begin() + 300, first.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.data));

    ASSERT_EQ(store->Read(&cursor, &frame, copy, kPadding), 1);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), second);
    ASSERT_EQ(store->Read(&cursor, &frame, copy, kPadding), 1);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), third);
}

}  // namespace
}  // namespace zevrin
