// LiveStreamFilter on scripted callback sequences: what reaches the muxer
// after start pictures, losses, reconnections and description changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mux/live_stream_filter.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

// Frames are written as words: "S" a start picture (always the same bytes),
// "K1".."K9" distinct key frames, "P" a non-key frame, "A" an audio frame,
// "!" a loss event, "|" the end of a receive phase (closed callback) and a
// new start (event 2), "I1"/"I2" stream descriptions. Each frame is 40 ms
// after the one before. The sink writes "F<w>x<h>" for a format and the
// frame's word for a packet.
class Script : public CleanStreamSink {
public:
    explicit Script(TimestampUnit unit = TimestampUnit::Milliseconds) : filter_(*this, unit) {}

    std::string run(const std::vector<std::string>& words) {
        for (const std::string& w : words) feed(w);
        filter_.flush();
        std::string out;
        for (const std::string& o : output_) out += (out.empty() ? "" : " ") + o;
        return out;
    }

    void feed(const std::string& w) {
        if (w == "!") return filter_.onEvent(NETSDK_EVENT_STREAM_PACKET_LOSS);
        if (w == "|") {
            filter_.onEvent(NETSDK_EVENT_STREAM_STOPPED);
            filter_.onClosed();
            return filter_.onEvent(NETSDK_EVENT_STREAM_STARTED);
        }
        if (w[0] == 'I') {
            StreamInfo info{1, w == "I2" ? 720 : 352, w == "I2" ? 576 : 288, 0, 48000, 0, 2, 16, 1};
            return filter_.onStreamInfo(info);
        }
        DeviceFrame f;
        f.type = w[0] == 'A' ? FRAME_TYPE_AUDIO : (w[0] == 'P' ? 2 : FRAME_TYPE_KEY);
        f.data.assign(w.begin(), w.end());
        f.data.push_back(w[0] == 'P' || w[0] == 'A' ? static_cast<uint8_t>(clock_) : 0);  // copies only for S, Kn
        f.timestamp = start_ + clock_ * step_;
        ++clock_;
        filter_.onFrame(std::move(f));
    }

    void onFormat(const StreamFormat& format) override {
        output_.push_back("F" + std::to_string(format.width) + "x" + std::to_string(format.height));
    }
    void onPacket(MediaPacket&& packet) override {
        output_.push_back(std::string(packet.data.begin(), packet.data.end() - 1));
        pts_.push_back(packet.ptsUs);
    }

    LiveStreamFilter filter_;
    uint64_t start_ = 1'700'000'000'000;
    uint64_t step_ = 40;
    uint64_t clock_ = 0;
    std::vector<std::string> output_;
    std::vector<int64_t> pts_;
};

struct FilterCase {
    const char* name;
    std::vector<std::string> in;
    const char* out;
    uint64_t startPictures;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterCases, HandsOnWhatAPlayerCanUse) {
    const FilterCase& c = GetParam();
    Script script;
    std::vector<std::string> in = {"I1"};
    in.insert(in.end(), c.in.begin(), c.in.end());
    EXPECT_EQ(script.run(in), c.out);
    EXPECT_EQ(script.filter_.counters().startPictures, c.startPictures);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FilterCases,
    ::testing::Values(
        // TCP: copies of one still picture stand in for the first seconds,
        // audio included; the first real key frame follows.
        FilterCase{"StartWindowThenKeyFrame", {"S", "S", "S", "S", "S", "K1", "P", "A", "P"}, "F352x288 K1 P A P", 5},
        // A start window so short that one start picture stands in for it.
        FilterCase{"SingleStartPicture", {"S", "K1", "P", "A"}, "F352x288 K1 P A", 1},
        // UDP: no start pictures; the first key frame is real when anything
        // but a key frame follows it.
        FilterCase{"KeyFrameThenAudio", {"K1", "A", "P"}, "F352x288 K1 A P", 0},
        FilterCase{"KeyFrameThenVideo", {"K1", "P", "A"}, "F352x288 K1 P A", 0},
        // All key frames: only the first is lost to the doubt.
        FilterCase{"EveryFrameKey", {"K1", "K2", "K3", "K4"}, "F352x288 K2 K3 K4", 1},
        // Until the first key frame nothing passes, audio included.
        FilterCase{"StartMidGroup", {"P", "A", "P", "K1", "P"}, "F352x288 K1 P", 0},
        // A loss: the next frame may be cut short, and video needs a key frame.
        FilterCase{
            "LossSkipsToKeyFrame", {"K1", "P", "A", "!", "P", "P", "A", "P", "K2", "P"}, "F352x288 K1 P A A K2 P", 0},
        FilterCase{"LossDamagesAudioFrame", {"K1", "P", "!", "A", "P", "A", "K2"}, "F352x288 K1 P A K2", 0},
        // A loss right after the held key frame: it arrived whole.
        FilterCase{"LossAfterHeldKeyFrame", {"K1", "!", "P", "P", "K2", "A"}, "F352x288 K1 K2 A", 0},
        // A new description: old frames stop, the new format starts at its key frame.
        FilterCase{"DescriptionChange",
                   {"K1", "P", "A", "I2", "P", "A", "K2", "A", "P"},
                   "F352x288 K1 P A F720x576 K2 A P",
                   0},
        // The same description again (after every reconnection) changes nothing.
        FilterCase{"SameDescriptionAgain", {"K1", "P", "I1", "P", "A"}, "F352x288 K1 P P A", 0},
        // A reconnection: the new encoder starts with a key frame.
        FilterCase{"Reconnection", {"K1", "P", "|", "P", "K2", "P", "A"}, "F352x288 K1 P K2 P A", 0},
        // A reconnection while the first key frame is held: it is never proven.
        FilterCase{"ReconnectionWhileHolding", {"K1", "|", "K2", "A"}, "F352x288 K2 A", 1}),
    zevrin::test::CaseName());

TEST(Filter, NothingBeforeTheFirstDescription) {
    Script script;
    EXPECT_EQ(script.run({"K1", "P", "A", "I1", "P", "K2", "P"}), "F352x288 K2 P");
    EXPECT_EQ(script.filter_.counters().skipped, 4u);
}

TEST(Filter, AudioOnlyStreamStartsWithAudio) {
    Script script;
    StreamInfo info{0, 0, 0, 0, 8000, 0, 0, 8, 0};
    script.filter_.onStreamInfo(info);
    EXPECT_EQ(script.run({"A", "P", "A"}), "F0x0 A A");
}

TEST(Filter, NoAudioInTheDescriptionLeavesAudioFramesOut) {
    Script script;
    StreamInfo info{1, 352, 288, 0, 0, 0, 2, 16, 1};
    script.filter_.onStreamInfo(info);
    EXPECT_EQ(script.run({"K1", "A", "P", "A"}), "F352x288 K1 P");
}

TEST(Filter, MicrosecondTimestampsAreDetected) {
    Script script(TimestampUnit::Detect);
    script.step_ = 40'000;
    EXPECT_EQ(script.run({"I1", "K1", "P", "P", "P", "P"}), "F352x288 K1 P P P P");
    ASSERT_EQ(script.pts_.size(), 5u);
    EXPECT_EQ(script.pts_[4], 160'000);
    EXPECT_EQ(script.filter_.timeline().unit(), TimestampUnit::Microseconds);
}

TEST(Filter, TimelineContinuesAfterAClockRestart) {
    Script script;
    script.feed("I1");
    for (const char* w : {"K1", "P", "P"}) script.feed(w);
    script.feed("|");
    script.start_ = 0;  // the new encoder's clock starts again
    script.clock_ = 0;
    EXPECT_EQ(script.run({"K2", "P"}), "F352x288 K1 P P K2 P");
    ASSERT_EQ(script.pts_.size(), 5u);
    for (size_t i = 1; i < script.pts_.size(); ++i) EXPECT_GT(script.pts_[i], script.pts_[i - 1]) << i;
}

}  // namespace
}  // namespace zevrin
