// StreamMuxer end to end in-process: really encoded device streams fed
// through the callbacks' path (faster than real time), the files read back
// with libavformat and every packet decoded with libavcodec.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "media_report.h"
#include "mux/stream_muxer.h"
#include "test_stream.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

using test::EncodeStream;
using test::InspectMedia;
using test::MediaReport;
using test::StreamSettings;
using test::TestStream;

// A directory of its own, removed with everything in it.
class TempDir {
public:
    // The name joins the process id with a static counter, so parallel test processes and several
    // directories in one test never share a path.
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("zevrin-mux-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing. A failed removal is ignored.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The default first timestamp is a millisecond wall-clock-sized value. The expectation is
// non-fatal, so the caller still gets the stream back, possibly empty, and fails on its own
// checks.
TestStream Encode(const StreamSettings& s, double seconds, uint64_t first = 1'700'000'000'000, bool micro = false) {
    std::string error;
    TestStream stream = EncodeStream(s, seconds, first, micro, error);
    EXPECT_FALSE(stream.frames.empty()) << error;
    return stream;
}

// What the stream worker does: event 2, the description, every frame.
void Feed(StreamMuxer& muxer, const TestStream& stream, bool describe = true) {
    // Always starts with STREAM_STARTED, as after a reconnection. The description is sent before
    // any frame unless describe is false.
    muxer.onEvent(NETSDK_EVENT_STREAM_STARTED);
    if (describe) muxer.onStreamInfo(stream.info);
    for (const auto& f : stream.frames) {
        const FrameInfo info = f.info();
        muxer.onFrame(info);
    }
}

// A muxer writing `options.target`, started (with `current` as the last
// description); null when it did not start.
std::unique_ptr<StreamMuxer> Started(const StreamMuxerOptions& options, const StreamInfo* current = nullptr) {
    auto muxer = std::make_unique<StreamMuxer>(options);
    std::string error;
    // The description passed in stands for the last one seen before the muxer started. A failure
    // is reported non-fatally, and null is returned so the caller can ASSERT on it.
    const bool started = muxer->start(current, error);
    EXPECT_TRUE(started) << options.target << ": " << error;
    return started ? std::move(muxer) : nullptr;
}

std::unique_ptr<StreamMuxer> Started(const std::string& target) {
    StreamMuxerOptions options;
    options.target = target;
    return Started(options);
}

// Starts one muxer, feeds each part in turn, stops it and returns its status.
StreamMuxerStatus Record(const std::string& path, const std::vector<TestStream>& parts,
                         std::vector<std::string>* notices = nullptr) {
    StreamMuxerOptions options;
    options.target = path;
    // Declared before the muxer, so it is destroyed after it, and the notice callback never locks
    // a dead mutex. It serializes the pushes into notices.
    std::mutex mutex;
    if (notices != nullptr) {
        options.onNotice = [&](const std::string& text) {
            std::lock_guard lock(mutex);
            notices->push_back(text);
        };
    }
    auto muxer = Started(options);
    // A muxer that failed to start gives a default status, which makes the caller's checks fail.
    if (!muxer) return StreamMuxerStatus{};
    for (const auto& part : parts) Feed(*muxer, part);
    muxer->stop();
    return muxer->status();
}

// A frame counts as video when it is not audio, so start pictures and key frames both count.
int64_t CountFrames(const TestStream& s, bool audio) {
    int64_t n = 0;
    for (const auto& f : s.frames) n += (f.type == FRAME_TYPE_AUDIO) == audio ? 1 : 0;
    return n;
}

struct ContainerCase {
    const char* name;
    const char* file;
    const char* container;  // demuxer name
    int videoCodec;         // 0 H.264, 1 HEVC
    int audioCodec;         // 0 mu-law, 1 A-law, 2 AAC
    const char* videoName;  // FFmpeg codec names in the file
    const char* audioName;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class Containers : public ::testing::TestWithParam<ContainerCase> {};

// Three seconds in one file: the status counts are checked first, then the file is read back and
// every packet decoded.
TEST_P(Containers, FileHoldsBothTracksAndEveryFrameDecodes) {
    const ContainerCase& c = GetParam();
    TempDir dir;
    StreamSettings s;
    s.codec = c.videoCodec;
    s.audioCodec = c.audioCodec;
    const double seconds = 3.0;
    TestStream stream = Encode(s, seconds);
    std::vector<std::string> notices;
    const StreamMuxerStatus status = Record(dir.file(c.file), {stream}, &notices);
    EXPECT_FALSE(status.failed) << status.error;
    EXPECT_EQ(status.outputsOpened, 1);
    EXPECT_EQ(status.videoFrames, static_cast<uint64_t>(CountFrames(stream, false)));
    // Re-encoding must happen exactly when the source is G.711 and the file holds AAC, which means
    // the MP4 and MPEG-TS G.711 rows.
    EXPECT_EQ(status.audioReencoded, c.audioCodec != 2 && std::string(c.audioName) == "aac");

    const MediaReport r = InspectMedia(dir.file(c.file));
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_NE(r.container.find(c.container), std::string::npos) << r.summary();
    const auto* v = r.video();
    const auto* a = r.audio();
    ASSERT_NE(v, nullptr) << r.summary();
    ASSERT_NE(a, nullptr) << r.summary();
    EXPECT_EQ(v->codec, c.videoName);
    EXPECT_EQ(v->width, 352);
    EXPECT_EQ(v->height, 288);
    EXPECT_EQ(a->codec, c.audioName);
    // These rely on the default StreamSettings giving 48000 Hz stereo audio at 352x288.
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_EQ(a->channels, 2);
    // Every frame the device sent is in the file and decodes.
    EXPECT_EQ(v->packets, CountFrames(stream, false)) << r.summary();
    EXPECT_EQ(v->decoded, v->packets) << r.summary();
    EXPECT_EQ(v->decodeErrors, 0) << r.summary();
    EXPECT_EQ(a->decodeErrors, 0) << r.summary();
    // The audio side is allowed one packet that decodes to no frame.
    EXPECT_GE(a->decoded, a->packets - 1) << r.summary();
    EXPECT_TRUE(r.complaints.empty()) << r.summary();
    // 5% of 3 s is ±0.15 s for each track.
    EXPECT_NEAR(v->seconds(), seconds, seconds * 0.05) << r.summary();
    EXPECT_NEAR(a->seconds(), seconds, seconds * 0.05) << r.summary();
    // The file's timeline starts at 0, not at the device's millisecond timestamp.
    EXPECT_EQ(v->firstSeconds, 0) << r.summary();
    EXPECT_GT(std::filesystem::file_size(dir.file(c.file)), 50'000u);
}

INSTANTIATE_TEST_SUITE_P(Files, Containers,
                         ::testing::Values(ContainerCase{"Mp4H264Aac", "a.mp4", "mp4", 0, 2, "h264", "aac"},
                                           ContainerCase{"MkvH264Aac", "a.mkv", "matroska", 0, 2, "h264", "aac"},
                                           ContainerCase{"TsH264Aac", "a.ts", "mpegts", 0, 2, "h264", "aac"},
                                           ContainerCase{"Mp4HevcAac", "a.mp4", "mp4", 1, 2, "hevc", "aac"},
                                           ContainerCase{"TsHevcAac", "a.ts", "mpegts", 1, 2, "hevc", "aac"},
                                           // G.711: carried by Matroska, re-encoded to AAC for MP4 and MPEG-TS.
                                           ContainerCase{"MkvH264ALaw", "a.mkv", "matroska", 0, 1, "h264", "pcm_alaw"},
                                           ContainerCase{"Mp4H264MuLaw", "a.mp4", "mp4", 0, 0, "h264", "aac"},
                                           ContainerCase{"TsH264MuLaw", "a.ts", "mpegts", 0, 0, "h264", "aac"}),
                         zevrin::test::CaseName());

// A 352x288 AAC part is followed, 40 ms after its last frame, by a 720x576 mu-law part. The change
// opens a second file named with -2 before the extension, and Matroska keeps the mu-law as
// pcm_mulaw.
TEST(Muxer, FormatChangeStartsANumberedFile) {
    TempDir dir;
    StreamSettings small;
    StreamSettings large;
    large.width = 720;
    large.height = 576;
    large.audioCodec = 0;
    TestStream first = Encode(small, 1.5);
    TestStream second = Encode(large, 1.5, first.frames.back().timestamp + 40);
    std::vector<std::string> notices;
    const StreamMuxerStatus status = Record(dir.file("rec.mkv"), {first, second}, &notices);
    EXPECT_FALSE(status.failed) << status.error;
    EXPECT_EQ(status.outputsOpened, 2);

    const MediaReport one = InspectMedia(dir.file("rec.mkv"));
    const MediaReport two = InspectMedia(dir.file("rec-2.mkv"));
    ASSERT_TRUE(one.opened && two.opened) << one.summary() << two.summary();
    ASSERT_TRUE(one.video() && one.audio() && two.video() && two.audio());
    EXPECT_EQ(one.video()->pictureSizes, std::set<std::string>{"352x288"});
    EXPECT_EQ(two.video()->pictureSizes, std::set<std::string>{"720x576"});
    EXPECT_EQ(one.audio()->codec, "aac");
    EXPECT_EQ(two.audio()->codec, "pcm_mulaw");
    // The two files together hold every video frame sent, so none is lost at the switch.
    EXPECT_EQ(one.video()->packets + two.video()->packets, CountFrames(first, false) + CountFrames(second, false));
    for (const MediaReport* r : {&one, &two}) {
        EXPECT_EQ(r->video()->decodeErrors, 0) << r->summary();
        EXPECT_EQ(r->video()->decoded, r->video()->packets) << r->summary();
        EXPECT_NEAR(r->video()->seconds(), 1.5, 0.075) << r->summary();
    }
    bool announced = false;
    // The new file must be announced with a notice that begins "recording to" and its path.
    for (const auto& n : notices) announced |= n.find("recording to " + dir.file("rec-2.mkv")) == 0;
    EXPECT_TRUE(announced);
}

// Rolling files: each ends at the first key frame (every 0.4 s) past its
// length; a file that cannot be written (/dev/full: "No space left on
// device") is given up and the next name is tried, so recording goes on once
// there is space again.
TEST(Muxer, RollingFilesCutAtKeyFramesAndOutliveAFullDisk) {
    TempDir dir;
    // Seven seconds cut into 2-second files. A zero retry delay makes the next name be tried at
    // once.
    const TestStream stream = Encode(StreamSettings{}, 7);
    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<std::string> closed;
    int named = 0;
    StreamMuxerOptions options;
    options.target = dir.file("rolling.mp4");
    options.segmentLength = std::chrono::seconds(2);
    options.retryDelay = std::chrono::milliseconds(0);
    // Called once for each new file. The first call gives /dev/full, then part-2.mp4, part-3.mp4
    // and so on, because named counts the calls.
    options.nameSegment = [&] {
        ++named;
        return named == 1 ? std::string("/dev/full") : dir.file("part-" + std::to_string(named) + ".mp4");
    };
    options.onOutputClosed = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        closed.push_back(name);
    };
    options.onNotice = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        notices.push_back(text);
    };
    auto muxer = Started(options);
    ASSERT_TRUE(muxer);
    Feed(*muxer, stream);
    muxer->stop();
    const StreamMuxerStatus status = muxer->status();
    EXPECT_FALSE(status.failed) << status.error;
    // Giving up on /dev/full must leave neither a failure nor lasting trouble in the status.
    EXPECT_TRUE(status.trouble.empty()) << status.trouble;

    bool lost = false;
    // The lost file must be reported by a notice that begins "lost /dev/full: ".
    for (const auto& n : notices) lost |= n.rfind("lost /dev/full: ", 0) == 0;
    EXPECT_TRUE(lost) << ::testing::PrintToString(notices);
    // What came after the full disk: whole files of 2 s and a last, shorter one.
    ASSERT_GE(closed.size(), 3u) << ::testing::PrintToString(notices);
    // /dev/full is never reported as closed, so the first closed file is part-2.mp4.
    EXPECT_EQ(closed.front(), dir.file("part-2.mp4"));
    int64_t packets = 0;
    for (size_t i = 0; i < closed.size(); ++i) {
        const MediaReport r = InspectMedia(closed[i]);
        ASSERT_TRUE(r.opened && r.video() && r.audio()) << r.summary();
        EXPECT_EQ(r.video()->decodeErrors, 0) << r.summary();
        EXPECT_EQ(r.video()->decoded, r.video()->packets) << r.summary();
        if (i + 1 < closed.size()) {
            // Every file but the last must be 2.0 ± 0.05 s. 2 s is a whole number of 0.4 s key
            // intervals, so the cut falls on a key frame.
            EXPECT_NEAR(r.video()->seconds(), 2.0, 0.05) << closed[i];
        }
        packets += r.video()->packets;
    }
    // At least one video frame must be missing, but no more than 75.
    EXPECT_LT(packets, CountFrames(stream, false));  // what went to /dev/full is lost
    EXPECT_GE(packets, CountFrames(stream, false) - 75);
}

TEST(Muxer, StartPicturesAndTheFramesBeforeTheFirstKeyFrameAreLeftOut) {
    TempDir dir;
    StreamSettings s;
    TestStream stream = Encode(s, 2.0);
    // The receiver's start window: one still key frame (a key frame of another
    // picture) in place of every frame of the first 30.
    StreamSettings other;
    // A short stream from a second encoder. Only its first frame is used, as the still key frame.
    other.keygop = 1;
    TestStream still = Encode(other, 0.1);
    TestStream tcp = stream;
    const size_t window = 30;
    // The first 30 entries, audio included, become copies of that one key frame, which is how
    // start pictures arrive.
    for (size_t i = 0; i < window; ++i) {
        tcp.frames[i].type = FRAME_TYPE_KEY;
        tcp.frames[i].data = still.frames[0].data;
    }
    // Frames after the window up to the next key frame are dropped by the receiver.
    size_t next = window;
    while (tcp.frames[next].type != FRAME_TYPE_KEY) ++next;
    // When frame 30 is already a key frame, next equals window and nothing is erased.
    tcp.frames.erase(tcp.frames.begin() + window, tcp.frames.begin() + static_cast<long>(next));
    const StreamMuxerStatus status = Record(dir.file("tcp.mp4"), {tcp});
    // All 30 copies must be counted as start pictures.
    EXPECT_EQ(status.startPictures, window);

    const MediaReport r = InspectMedia(dir.file("tcp.mp4"));
    ASSERT_TRUE(r.video()) << r.summary();
    int64_t expected = 0;
    // Only the non-audio frames after the window are expected in the file. None of the start
    // pictures may appear.
    for (size_t i = window; i < tcp.frames.size(); ++i) expected += tcp.frames[i].type != FRAME_TYPE_AUDIO;
    EXPECT_EQ(r.video()->packets, expected) << r.summary();
    EXPECT_EQ(r.video()->decodeErrors, 0);
}

TEST(Muxer, LossSkipsToTheNextKeyFrameAndTheFileStaysClean) {
    TempDir dir;
    StreamSettings s;
    TestStream stream = Encode(s, 3.0);
    auto started = Started(dir.file("udp.ts"));
    ASSERT_NE(started, nullptr);
    StreamMuxer& muxer = *started;
    muxer.onEvent(NETSDK_EVENT_STREAM_STARTED);
    muxer.onStreamInfo(stream.info);
    int64_t videoAfterLoss = 0;
    bool lost = false;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        auto& f = stream.frames[i];
        // The frame a third of the way in is halved after the loss event, whatever its type.
        if (i == stream.frames.size() / 3) {
            muxer.onEvent(NETSDK_EVENT_STREAM_PACKET_LOSS);
            lost = true;
            // The frame after a loss comes cut short.
            test::TestFrame damaged = f;
            damaged.data.resize(damaged.data.size() / 2);
            const FrameInfo info = damaged.info();
            muxer.onFrame(info);
            continue;
        }
        if (lost && f.type != FRAME_TYPE_AUDIO) ++videoAfterLoss;
        const FrameInfo info = f.info();
        muxer.onFrame(info);
    }
    muxer.stop();
    const StreamMuxerStatus status = muxer.status();
    // More than one frame is skipped: at least the damaged one and the frames after it that come
    // before the next key frame.
    EXPECT_GT(status.skippedFrames, 1u);
    const MediaReport r = InspectMedia(dir.file("udp.ts"));
    ASSERT_TRUE(r.video()) << r.summary();
    EXPECT_EQ(r.video()->decodeErrors, 0) << r.summary();
    EXPECT_EQ(r.video()->decoded, r.video()->packets) << r.summary();
    EXPECT_TRUE(r.complaints.empty()) << r.summary();
    // At least two video frames fewer than were sent must be in the file.
    EXPECT_LT(r.video()->packets, CountFrames(stream, false) - 1);
}

struct ClockCase {
    const char* name;
    uint64_t first;  // first timestamp of the first part
    bool micro;
    uint64_t secondAt;  // first timestamp of the part after a reconnection (0: none)
    bool counter32;     // a 32-bit clock: the high word stays 0
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class Clocks : public ::testing::TestWithParam<ClockCase> {};

// Two seconds per part. A second part with its own first timestamp is added when secondAt is not
// 0.
TEST_P(Clocks, OneContinuousFileOfTheRightLength) {
    const ClockCase& c = GetParam();
    TempDir dir;
    StreamSettings s;
    std::vector<TestStream> parts = {Encode(s, 2.0, c.first, c.micro)};
    if (c.secondAt != 0) parts.push_back(Encode(s, 2.0, c.secondAt, c.micro));
    for (auto& part : parts) {
        // A mask of all ones leaves timestamps as they are. The 32-bit mask turns WrapMidway's
        // timestamps, which start 1000 ms below 0xffffffff, back to near 0 a second in.
        for (auto& f : part.frames) f.timestamp &= c.counter32 ? 0xffffffffull : ~0ull;
    }
    auto started = Started(dir.file("clock.mp4"));
    ASSERT_NE(started, nullptr);
    StreamMuxer& muxer = *started;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Between parts the muxer sees STREAM_STOPPED and onClosed. Feed then sends STREAM_STARTED
        // and the same description again.
        if (i > 0) {
            muxer.onEvent(NETSDK_EVENT_STREAM_STOPPED);
            muxer.onClosed();
        }
        Feed(muxer, parts[i]);
    }
    muxer.stop();
    // The same description after a restart must keep writing the one file.
    EXPECT_EQ(muxer.status().outputsOpened, 1);
    const MediaReport r = InspectMedia(dir.file("clock.mp4"));
    ASSERT_TRUE(r.video() && r.audio()) << r.summary();
    // For example, two parts must make 4 s ± 0.2 s on both tracks, even when the clock went back
    // to 1 at the second part.
    const double expected = 2.0 * static_cast<double>(parts.size());
    EXPECT_NEAR(r.video()->seconds(), expected, expected * 0.05) << r.summary();
    EXPECT_NEAR(r.audio()->seconds(), expected, expected * 0.05) << r.summary();
    EXPECT_EQ(r.video()->decodeErrors, 0) << r.summary();
    EXPECT_TRUE(r.complaints.empty()) << r.summary();
}

INSTANTIATE_TEST_SUITE_P(DeviceClocks, Clocks,
                         ::testing::Values(ClockCase{"Milliseconds", 1'700'000'000'000, false, 0, false},
                                           ClockCase{"Microseconds", 1'700'000'000'000'000, true, 0, false},
                                           // The 32-bit millisecond counter wraps a second in.
                                           ClockCase{"WrapMidway", 0xffffffffull - 1000, false, 0, true},
                                           // The new encoder's clock starts from 0 after the reconnection.
                                           ClockCase{"RestartAfterReconnection", 90'000'000, false, 1, false},
                                           ClockCase{"RestartAfterReconnectionUs", 90'000'000'000, true, 1, false}),
                         zevrin::test::CaseName());

TEST(Muxer, StartedMidStreamWithTheLastDescription) {
    TempDir dir;
    StreamSettings s;
    TestStream stream = Encode(s, 2.0);
    StreamMuxerOptions options;
    options.target = dir.file("mid.mkv");
    // The muxer starts with the stream's description as the last one known. No event and no
    // description are fed.
    auto started = Started(options, &stream.info);
    ASSERT_NE(started, nullptr);
    StreamMuxer& muxer = *started;
    // Joining in the middle of a group of pictures.
    for (size_t i = 5; i < stream.frames.size(); ++i) {
        const FrameInfo info = stream.frames[i].info();
        muxer.onFrame(info);
    }
    muxer.stop();
    const MediaReport r = InspectMedia(dir.file("mid.mkv"));
    ASSERT_TRUE(r.video()) << r.summary();
    EXPECT_GT(r.video()->packets, 20);
    EXPECT_EQ(r.video()->decodeErrors, 0) << r.summary();
    EXPECT_TRUE(r.complaints.empty()) << r.summary();
}

TEST(Muxer, FullQueueDropsFramesButNotTheFile) {
    TempDir dir;
    StreamSettings s;
    // A key frame every 5 frames, with an 8 KiB queue. Feed pushes faster than real time, so
    // frames must be dropped.
    s.keygop = 5;
    TestStream stream = Encode(s, 3.0);
    StreamMuxerOptions options;
    options.target = dir.file("slow.mp4");
    options.queueLimitBytes = 8 * 1024;
    auto started = Started(options);
    ASSERT_NE(started, nullptr);
    StreamMuxer& muxer = *started;
    Feed(muxer, stream);
    muxer.stop();
    const StreamMuxerStatus status = muxer.status();
    EXPECT_GT(status.droppedFrames, 0u);
    const MediaReport r = InspectMedia(dir.file("slow.mp4"));
    // The file is checked only when some video was written, but whatever is in it must decode
    // cleanly.
    if (status.videoFrames > 0) {
        ASSERT_TRUE(r.video()) << r.summary();
        EXPECT_EQ(r.video()->decodeErrors, 0) << r.summary();
        EXPECT_TRUE(r.complaints.empty()) << r.summary();
    }
}

TEST(Muxer, UnusableTargetsAreRefusedAtStart) {
    TempDir dir;
    for (const std::string& target : {std::string("/nonexistent-dir/x.mp4"), dir.file("x.avi"), dir.file("noext"),
                                      std::string("ftp://127.0.0.1/x"), std::string("rtmp://")}) {
        StreamMuxerOptions options;
        options.target = target;
        StreamMuxer muxer(options);
        std::string error;
        EXPECT_FALSE(muxer.start(nullptr, error)) << target;
        EXPECT_FALSE(error.empty()) << target;
        // A refused start leaves the muxer not running.
        EXPECT_FALSE(muxer.running());
    }
}

TEST(Muxer, RunsOnceAndIgnoresFeedingOutsideItsRun) {
    TempDir dir;
    StreamSettings s;
    TestStream stream = Encode(s, 1.0);
    StreamMuxerOptions options;
    options.target = dir.file("once.mkv");
    StreamMuxer muxer(options);
    // Frames fed before start must neither open a file nor count.
    Feed(muxer, stream);  // before start: ignored
    std::string error;
    ASSERT_TRUE(muxer.start(nullptr, error)) << error;
    EXPECT_TRUE(muxer.running());
    // A second start while running is refused. Stopping twice must do no harm.
    EXPECT_FALSE(muxer.start(nullptr, error));
    muxer.stop();
    muxer.stop();
    EXPECT_FALSE(muxer.running());
    Feed(muxer, stream);  // after stop: ignored
    EXPECT_EQ(muxer.status().outputsOpened, 0);
    // Frames fed after stop are ignored, so no output is ever opened and the file does not exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("once.mkv")));
}

TEST(Muxer, HevcCannotGoToRtmp) {
    StreamSettings s;
    s.codec = 1;
    TestStream stream = Encode(s, 0.5);
    // start accepts this RTMP target. The failure comes only once HEVC frames arrive, and the
    // error must name HEVC.
    auto started = Started("rtmp://127.0.0.1:9/live/x");
    ASSERT_NE(started, nullptr);
    StreamMuxer& muxer = *started;
    Feed(muxer, stream);
    muxer.stop();
    EXPECT_TRUE(muxer.status().failed);
    EXPECT_NE(muxer.status().error.find("HEVC"), std::string::npos) << muxer.status().error;
}

}  // namespace
}  // namespace zevrin
