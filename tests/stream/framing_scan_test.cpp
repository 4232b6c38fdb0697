// The packet scan both transports share: resynchronisation on the magic, the
// "more than 24 bytes" rule and the completeness test.
#include <gtest/gtest.h>

#include <random>

#include "framing_fixture.h"
#include "packet_builder.h"
#include "stream/packet_scan.h"

namespace zevrin::test {
namespace {

// The timestamp 1,000,000 has quotient 1000 by 1000, far beyond the base of 1 set in SetUp plus
// the two-step start window. TCP therefore hands its frames over as received instead of putting
// the start picture in their place.
constexpr uint64_t kPastWindow = 1'000'000;  // far behind the window base below

// Runs every case once per transport, so TCP parsing and UDP assembly are held to the same scan
// results.
class ScanTest : public FramingFixture, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        FramingFixture::SetUp();
        // The transport comes from the test parameter and is set before any bytes are consumed.
        stream_.request.transport = GetParam();
        // TCP: a start picture chosen, the window passed and a key frame seen,
        // so that every frame is handed over as received.
        ASSERT_EQ(SelectStartPicture(0, 352, 288, &stream_.startFrame), 0);
        // A nonzero base counts as already set, so kPastWindow packets fall past the window rather
        // than setting a new base.
        stream_.windowBase = 1;
        // With the gate already open, non-key type 2 packets are not dropped while waiting for a
        // key frame.
        stream_.keyFrameSeen = true;
    }

    int32_t Consume(const std::vector<uint8_t>& bytes) {
        // Both paths return the number of bytes consumed from the front of the input; any
        // unconsumed tail is left for a later call.
        return GetParam() == STREAM_TRANSPORT_TCP ? ParseTcp(bytes) : AssembleUdp(bytes);
    }
};

TEST_P(ScanTest, NoiseBeforeAPacketIsSkipped) {
    const auto payload = Payload(100);
    PacketBuilder in;
    in.Noise(7).Packet(2, kPastWindow, payload);
    // Seven bytes of noise are stepped over one offset at a time, then 24 + 100 bytes of packet:
    // 131 in all.
    EXPECT_EQ(Consume(in.bytes()), 7 + 24 + 100);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].info.type, 2);
    EXPECT_EQ(frames_[0].bytes, payload);
}

TEST_P(ScanTest, BrokenMagicsInTheNoiseAreSkipped) {
    // Partial magics right in front of the real one.
    PacketBuilder in;
    // Each near-magic must fail the four-byte compare and advance by one byte only, or the real
    // magic just behind would be missed. 10 + 24 + 5 = 39 bytes are consumed.
    in.Raw({0x20, 0x05, 0x16, 0x21, 0x20, 0x20, 0x05, 0x20, 0x05, 0x20}).Packet(3, kPastWindow, Payload(5));
    EXPECT_EQ(Consume(in.bytes()), 10 + 24 + 5);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0].info.type, 3);
}

// The scan only looks at an offset p while p + 24 < n. A bare 24-byte header at offset 0 with n =
// 24 fails that test and stays unconsumed, though it is complete.
TEST_P(ScanTest, EmptyPacketEndingAtTheRegionEndWaitsForOneMoreByte) {
    PacketBuilder in;
    in.Packet(2, kPastWindow, {});
    ASSERT_EQ(in.size(), 24u);
    EXPECT_EQ(Consume(in.bytes()), 0);
    EXPECT_TRUE(frames_.empty());

    frames_.clear();
    auto longer = in.bytes();
    longer.push_back(0x41);
    // Resetting the fill keeps the first call's 24 leftover bytes out of this scan. Now n = 25,
    // the header at 0 is examined, its length 0 fits, and p becomes 24. Then 24 + 24 < 25 fails,
    // so 24 is returned and the trailing byte stays.
    stream_.fill = 0;
    EXPECT_EQ(Consume(longer), 24);
    // UDP drops a frame of no bytes; TCP hands it over.
    EXPECT_EQ(frames_.size(), GetParam() == STREAM_TRANSPORT_TCP ? 1u : 0u);
}

TEST_P(ScanTest, IncompletePacketIsLeftForTheNextCall) {
    PacketBuilder in;
    // The second packet's 50-byte payload loses its last byte below. It then has only 49 bytes
    // behind its header, so the scan stops at its magic and returns 24 + 10.
    in.Packet(2, kPastWindow, Payload(10)).Packet(2, kPastWindow + 1000, Payload(50));
    auto cut = in.bytes();
    cut.resize(cut.size() - 1);
    EXPECT_EQ(Consume(cut), 24 + 10);
    EXPECT_EQ(frames_.size(), 1u);
}

TEST_P(ScanTest, NoiseOnlyKeepsTheLast24Bytes) {
    // Noise is dropped only up to n - 24 bytes, because a magic in the last 24 could still begin a
    // header. For example, 25 bytes give 1, 24 give 0, and 4096 give 4072.
    for (size_t n : {0u, 1u, 24u, 25u, 4096u}) {
        stream_.fill = 0;
        PacketBuilder in;
        in.Noise(n);
        EXPECT_EQ(Consume(in.bytes()), n > 24 ? static_cast<int32_t>(n - 24) : 0) << n;
    }
    EXPECT_TRUE(frames_.empty());
}

TEST_P(ScanTest, HugeLengthsNeverCountAsComplete) {
    // The input holds 3 + 24 + 976 bytes, so any stated length above 976 is incomplete. 0x7FFFFFE8
    // plus the 24-byte header reaches 0x80000000, just past the largest int32_t. The other big
    // values must not wrap into a small or negative length either, and only the 3 noise bytes are
    // consumed.
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFE8u, 977u}) {
        stream_.fill = 0;
        PacketBuilder in;
        in.Noise(3).Packet(PacketFields{.type = 1, .timestamp = kPastWindow, .overrideLength = true, .length = length},
                           Payload(976));
        EXPECT_EQ(Consume(in.bytes()), 3) << length;
    }
    EXPECT_TRUE(frames_.empty());
}

// The name generator gives the two instantiations readable suffixes, Tcp and Udp.
INSTANTIATE_TEST_SUITE_P(BothTransports, ScanTest, ::testing::Values(STREAM_TRANSPORT_TCP, STREAM_TRANSPORT_UDP),
                         [](const auto& row) { return row.param == STREAM_TRANSPORT_TCP ? "Tcp" : "Udp"; });

// The scan as plainly stated: every offset in turn. The fast scan must give
// the same packets and the same count.
struct Found {
    // The offset of the header's first byte, not of the payload.
    int32_t offset;
    uint32_t length;
    bool operator==(const Found&) const = default;
};

// This is the byte-by-byte model. At each offset it compares the magic. On the first complete
// packet it records the packet and jumps past header and payload, so magics inside a payload are
// never seen. On the first incomplete packet it stops at that offset, which is also the consumed
// count returned.
int32_t ReferenceScan(const uint8_t* bytes, int32_t n, std::vector<Found>& found) {
    int32_t p = 0;
    while (p + 24 < n) {
        if (LoadLe32(bytes + p) != PACKET_MAGIC) {
            ++p;
            continue;
        }
        const uint32_t length = LoadLe32(bytes + p + 8);
        // Here p + 24 < n holds, so n - p - 24 is positive. The compare is unsigned, so lengths
        // with the top bit set still count as too long.
        if (length > static_cast<uint32_t>(n - p - 24)) {
            break;
        }
        found.push_back({p, length});
        p += 24 + static_cast<int32_t>(length);
    }
    return p;
}

TEST(PacketScan, MatchesTheByteByByteScanOnRandomStreams) {
    // A fixed seed makes every round repeatable; the failure messages name the round.
    std::mt19937 random(20161005);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 600);
        for (auto& byte : bytes) {
            // Mostly magic bytes, so that partial and overlapping magics occur.
            const uint8_t magicBytes[] = {0x20, 0x05, 0x16, 0x20};
            // Two bytes in three come from the magic's own bytes, so partial, repeated and
            // overlapping magics are common.
            byte = random() % 3 == 0 ? static_cast<uint8_t>(random()) : magicBytes[random() % 4];
        }
        // Plant headers with short lengths at random offsets.
        for (int k = 0; k < 4 && bytes.size() > 40; ++k) {
            // Keeping at below size - 12 makes the whole prefix fit.
            const size_t at = random() % (bytes.size() - 12);
            const uint32_t length = random() % 64;
            const uint8_t header[] = {0x20, 0x05, 0x16, 0x20, 0x12, 0, 0, 0, static_cast<uint8_t>(length), 0, 0, 0};
            std::copy(std::begin(header), std::end(header), bytes.begin() + static_cast<ptrdiff_t>(at));
        }
        const auto n = static_cast<int32_t>(bytes.size());
        std::vector<Found> expected;
        const int32_t expectedCount = ReferenceScan(bytes.data(), n, expected);
        std::vector<Found> actual;
        const int32_t count = ScanPackets(bytes.data(), n, [&](const PacketHeader& header, const uint8_t* payload) {
            // The payload pointer minus 24 must give the header's offset, so the callback's
            // payload lies right behind its header in the scanned bytes.
            actual.push_back({static_cast<int32_t>(payload - bytes.data()) - 24, header.length});
        });
        ASSERT_EQ(count, expectedCount) << "round " << round;
        ASSERT_EQ(actual, expected) << "round " << round;
    }
}

// Returns the first offset in [from, limit) holding the magic, or limit when there is none. The
// caller keeps limit 24 below the end, so every four-byte read stays inside the input.
int32_t FirstMagicByTryingEveryOffset(const uint8_t* bytes, int32_t from, int32_t limit) {
    for (; from < limit; ++from) {
        if (LoadLe32(bytes + from) == PACKET_MAGIC) {
            return from;
        }
    }
    return limit;
}

TEST(PacketScan, FindersAgreeWithTryingEveryOffset) {
    using Finder = int32_t (*)(const uint8_t*, int32_t, int32_t);
    // Both finders are held to the plain loop on the same input and range.
    std::vector<Finder> finders = {&FindPacketMagicWithMemchr, &FindPacketMagic};
    std::mt19937 random(5);
    const uint8_t alphabet[] = {0x20, 0x05, 0x16, 0x20, 0x05, 0x16, 0x00, 0xFF};
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> bytes(24 + random() % 300);
        for (auto& byte : bytes) {
            // Even rounds draw only the magic's three distinct byte values, giving dense
            // near-misses. Odd rounds add 0x00 and 0xFF.
            byte = alphabet[random() % (round % 2 == 0 ? 3 : 8)];
        }
        // Half the rounds plant one whole magic. Keeping at below size - 3 keeps it inside the
        // buffer, though it may lie past limit.
        if (random() % 2 == 0) {
            const size_t at = random() % (bytes.size() - 3);
            const uint8_t magic[] = {0x20, 0x05, 0x16, 0x20};
            std::copy(std::begin(magic), std::end(magic), bytes.begin() + static_cast<ptrdiff_t>(at));
        }
        const auto limit = static_cast<int32_t>(bytes.size()) - 24;
        // from may equal limit, an empty range that must return limit. For example, a 24-byte
        // input gives limit 0 and from 0.
        const auto from = static_cast<int32_t>(random() % static_cast<uint32_t>(limit + 1));
        const int32_t expected = FirstMagicByTryingEveryOffset(bytes.data(), from, limit);
        for (Finder find : finders) {
            ASSERT_EQ(find(bytes.data(), from, limit), expected) << "round " << round;
        }
    }
}

TEST(PacketScan, ReadsTheHeaderFields) {
    PacketBuilder in;
    in.Packet(
        PacketFields{
            .type = 0xB, .timestamp = 0x0123456789ABCDEFull, .flags = PACKET_FLAG_END | 0xC, .sequence = 0xDEADBEEF},
        Payload(3));
    const PacketHeader header = ReadPacketHeader(in.bytes().data());
    EXPECT_EQ(header.type, 0xB);
    EXPECT_EQ(header.flags, static_cast<uint32_t>(PACKET_FLAG_END));
    EXPECT_EQ(header.length, 3u);
    EXPECT_EQ(header.sequence, 0xDEADBEEFu);
    EXPECT_EQ(header.timestamp, 0x0123456789ABCDEFull);
}

}  // namespace
}  // namespace zevrin::test
