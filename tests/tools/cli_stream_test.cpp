// zevrin-cli watch and record against zevrin-device's live stream, over TCP
// and UDP, with the device's fault options; recordings are checked with the
// ffmpeg and ffprobe programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/test_name.h"
#include "tool_process.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// The number after " key=" on the "total:" line of watch/record output.
long long Total(const std::string& out, const std::string& key) {
    const size_t line = out.rfind("total:");
    if (line == std::string::npos) return -1;
    const size_t at = out.find(" " + key + "=", line);
    if (at == std::string::npos) return -1;
    return std::atoll(out.c_str() + at + key.size() + 2);
}

// The sizes of all pictures FFmpeg decodes from `path`, as "WxH" lines.
std::vector<std::string> DecodedSizes(const std::string& path) {
    RunResult r = Run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=width,height", "-of",
                                  "csv=p=0", path});
    std::vector<std::string> sizes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        int width = 0, height = 0;
        if (std::sscanf(line.c_str(), "%d,%d", &width, &height) == 2) {
            sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
        }
    }
    return sizes;
}

// Decodes the whole file; FFmpeg's complaints, empty when it decoded cleanly.
std::string DecodeErrors(const std::string& path) {
    RunResult r = Run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    if (r.exitCode != 0) return "ffmpeg exit " + std::to_string(r.exitCode) + ": " + r.err;
    return r.err;
}

struct StreamCase {
    const char* name;
    const char* codec;  // --codec of the device
    bool udp;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class WatchAndRecord : public ::testing::TestWithParam<StreamCase> {};

// How many pictures the virtual device sends a second depends on the CPU its
// encoder gets (its HEVC encoder made 1 to 14 a second on a loaded machine,
// not 25): what is received is compared with what is written, not with a
// rate.
TEST_P(WatchAndRecord, EveryRecordedFrameDecodes) {
    const StreamCase& c = GetParam();
    Device device({"--video", "352x288", "--keygop", "10", "--codec", c.codec});
    ASSERT_TRUE(device.ok());
    std::vector<std::string> transport = c.udp ? std::vector<std::string>{"--udp"} : std::vector<std::string>{};

    std::vector<std::string> watchArgs = {"watch", "--seconds", "2"};
    watchArgs.insert(watchArgs.end(), transport.begin(), transport.end());
    RunResult watch = RunCli(device.port(), watchArgs);
    ASSERT_EQ(watch.exitCode, 0) << watch.err;
    EXPECT_NE(watch.out.find("event 2: stream started"), std::string::npos) << watch.out;
    EXPECT_NE(watch.out.find(std::string("stream: 352x288 ") + (c.codec == std::string("hevc") ? "HEVC" : "H.264") +
                             ", audio AAC 48000 Hz stereo"),
              std::string::npos)
        << watch.out;
    EXPECT_NE(watch.out.find("t=2s fps="), std::string::npos) << watch.out;
    // Over TCP the receiver shows its start picture for the first seconds.
    if (!c.udp) {
        EXPECT_GT(Total(watch.out, "start_pictures"), 20) << watch.out;
    }
    EXPECT_EQ(Total(watch.out, "descriptions"), 1) << watch.out;
    if (c.udp) {
        EXPECT_GT(Total(watch.out, "key_frames"), 0) << watch.out;
        EXPECT_GT(Total(watch.out, "audio_frames"), 20) << watch.out;
    }
    EXPECT_EQ(Total(watch.out, "losses"), 0) << watch.out;

    TempPath recording(c.codec == std::string("hevc") ? ".hevc" : ".h264");
    // Over TCP the receiver's start window takes the first two to three
    // seconds, and the first frame after it is the next key frame.
    std::vector<std::string> recordArgs = {"record", recording.str(), "--seconds", c.udp ? "3" : "5"};
    recordArgs.insert(recordArgs.end(), transport.begin(), transport.end());
    RunResult record = RunCli(device.port(), recordArgs);
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const size_t at = record.out.find("recorded ");
    ASSERT_NE(at, std::string::npos) << record.out;
    const long long written = std::atoll(record.out.c_str() + at + 9);
    // Every picture received is in the file, from a key frame on; over TCP
    // the receiver's start pictures come first and are counted apart.
    EXPECT_GT(Total(record.out, "key_frames"), 0) << record.out;
    EXPECT_EQ(written, Total(record.out, "video_frames")) << record.out;

    EXPECT_EQ(DecodeErrors(recording.str()), "");
    const auto sizes = DecodedSizes(recording.str());
    EXPECT_EQ(static_cast<long long>(sizes.size()), written) << "every recorded frame is one picture";
    for (const auto& size : sizes) EXPECT_EQ(size, "352x288");
}

INSTANTIATE_TEST_SUITE_P(Transports, WatchAndRecord,
                         ::testing::Values(StreamCase{"H264_TCP", "h264", false}, StreamCase{"H264_UDP", "h264", true},
                                           StreamCase{"HEVC_TCP", "hevc", false}, StreamCase{"HEVC_UDP", "hevc", true}),
                         zevrin::test::CaseName());

class ResolutionChange : public ::testing::TestWithParam<bool> {};

TEST_P(ResolutionChange, NextDescriptionAndRecordedPicturesHaveTheNewSize) {
    const bool udp = GetParam();
    Device device({"--video", "352x288", "--keygop", "10"});
    ASSERT_TRUE(device.ok());
    TempPath recording(".h264");
    RunResult record;
    std::thread recorder([&] {
        std::vector<std::string> args = {"record", recording.str(), "--seconds", udp ? "3" : "6"};
        if (udp) args.push_back("--udp");
        record = RunCli(device.port(), args);
    });
    // Over TCP past the receiver's start pictures and its first key frame.
    std::this_thread::sleep_for(udp ? 1500ms : 3500ms);
    RunResult set = RunCli(device.port(), {"set", "video", "width=720", "height=576"});
    recorder.join();
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(record.exitCode, 0) << record.err;

    const size_t first = record.out.find("stream: 352x288");
    const size_t second = record.out.find("stream: 720x576");
    ASSERT_NE(first, std::string::npos) << record.out;
    ASSERT_NE(second, std::string::npos) << record.out;
    EXPECT_LT(first, second);
    EXPECT_EQ(Total(record.out, "descriptions"), 2) << record.out;

    EXPECT_EQ(DecodeErrors(recording.str()), "");
    const auto sizes = DecodedSizes(recording.str());
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), "352x288");
    EXPECT_EQ(sizes.back(), "720x576");
    // One change only: small pictures, then large ones.
    size_t changes = 0;
    for (size_t i = 1; i < sizes.size(); ++i) changes += sizes[i] != sizes[i - 1];
    EXPECT_EQ(changes, 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, ResolutionChange, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "UDP" : "TCP"); });

TEST(UdpLoss, DroppedPacketsShowAsLossEvents) {
    Device device({"--video", "352x288", "--udp-loss", "5"});
    ASSERT_TRUE(device.ok());
    RunResult watch = RunCli(device.port(), {"watch", "--udp", "--seconds", "4"});
    ASSERT_EQ(watch.exitCode, 0) << watch.err;
    const std::string tail = " UDP packets dropped on purpose";
    ASSERT_TRUE(device.waitForLog(tail, 5)) << device.log();
    const std::string log = device.log();
    const size_t end = log.find(tail);
    const size_t start = log.rfind(", ", end);
    const long long dropped = std::atoll(log.c_str() + start + 2);
    const long long losses = Total(watch.out, "losses");
    EXPECT_GE(dropped, 5) << log;
    // A lost packet raises one event for the gap, and one more when it was
    // the last packet of a frame; neighbouring losses share a gap.
    EXPECT_GE(losses, dropped / 2) << watch.out << log;
    EXPECT_LE(losses, 2 * dropped + 2) << watch.out << log;
}

class Reconnect : public ::testing::TestWithParam<bool> {};

TEST_P(Reconnect, ClosingDeviceIsReconnectedWithoutLosingTheSession) {
    const bool udp = GetParam();
    Device device({"--video", "352x288", "--keygop", "10", "--close-after", "1.5"});
    ASSERT_TRUE(device.ok());
    std::vector<std::string> args = {"watch", "--seconds", "6"};
    if (udp) args.push_back("--udp");
    RunResult watch = RunCli(device.port(), args);
    ASSERT_EQ(watch.exitCode, 0) << watch.err;
    // Over TCP the receiver sees the close at once; over UDP it watches only
    // the datagrams and gives up after 3 s of silence.
    EXPECT_GE(Total(watch.out, "connections"), udp ? 2 : 3) << watch.out;
    // Frames come again after the first close.
    const size_t stopped = watch.out.find("event 3: stream stopped");
    ASSERT_NE(stopped, std::string::npos) << watch.out;
    long long framesAfter = 0;
    for (size_t at = watch.out.find(" fps=", stopped); at != std::string::npos; at = watch.out.find(" fps=", at + 1)) {
        framesAfter += std::atoll(watch.out.c_str() + at + 5);
    }
    EXPECT_GT(framesAfter, 10) << watch.out;
    EXPECT_TRUE(device.waitForLog("ended: --close-after", 1)) << device.log();
}

INSTANTIATE_TEST_SUITE_P(Transports, Reconnect, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "UDP" : "TCP"); });

class Garbage : public ::testing::TestWithParam<bool> {};

TEST_P(Garbage, NoiseBetweenPacketsIsSkipped) {
    const bool udp = GetParam();
    Device device({"--video", "352x288", "--keygop", "10", "--garbage"});
    ASSERT_TRUE(device.ok());
    TempPath recording(".h264");
    std::vector<std::string> args = {"record", recording.str(), "--seconds", udp ? "3" : "5"};
    if (udp) args.push_back("--udp");
    RunResult record = RunCli(device.port(), args);
    ASSERT_EQ(record.exitCode, 0) << record.err;
    EXPECT_GT(Total(record.out, "video_frames"), udp ? 50 : 20) << record.out;
    EXPECT_EQ(Total(record.out, "losses"), 0) << record.out;
    EXPECT_EQ(DecodeErrors(recording.str()), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, Garbage, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "UDP" : "TCP"); });

TEST(StreamFaults, RefusedPlayEndsWatchWithExitOne) {
    Device device({"--video", "352x288", "--refuse-play"});
    ASSERT_TRUE(device.ok());
    RunResult watch = RunCli(device.port(), {"watch", "--seconds", "2"});
    EXPECT_EQ(watch.exitCode, 1);
    EXPECT_NE(watch.err.find("no stream from the device"), std::string::npos) << watch.err;
    EXPECT_TRUE(device.waitForLog("PLAY refused (--refuse-play)", 1));
}

TEST(StreamFaults, SilentDeviceIsLeftAfterThreeSecondsAndAskedAgain) {
    Device device({"--video", "352x288", "--silent-after-reply"});
    ASSERT_TRUE(device.ok());
    RunResult watch = RunCli(device.port(), {"watch", "--seconds", "5"});
    EXPECT_EQ(watch.exitCode, 0) << watch.err;
    EXPECT_EQ(Total(watch.out, "video_frames"), 0);
    EXPECT_GE(Total(watch.out, "connections"), 2) << watch.out;
}

TEST(StreamReset, SystemResetDropsTheStreamAndItComesBackWithDefaults) {
    Device device({"--video", "352x288", "--keygop", "10"});
    ASSERT_TRUE(device.ok());
    ASSERT_EQ(RunCli(device.port(), {"set", "video", "width=720", "height=576"}).exitCode, 0);
    RunResult watch;
    // Over TCP: the receiver notices the dropped stream at once.
    std::thread watcher([&] { watch = RunCli(device.port(), {"watch", "--seconds", "4"}); });
    std::this_thread::sleep_for(1500ms);
    RunResult reset = RunCli(device.port(), {"reset"});
    watcher.join();
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    ASSERT_EQ(watch.exitCode, 0) << watch.err;
    const size_t large = watch.out.find("stream: 720x576");
    const size_t stopped = watch.out.find("event 3: stream stopped");
    const size_t small = watch.out.find("stream: 352x288");
    ASSERT_NE(large, std::string::npos) << watch.out;
    ASSERT_NE(stopped, std::string::npos) << watch.out;
    ASSERT_NE(small, std::string::npos) << watch.out;
    EXPECT_LT(large, stopped);
    EXPECT_LT(stopped, small);
    EXPECT_TRUE(device.waitForLog("ended: SYSTEM_RESET", 1));
}

struct SourceCase {
    const char* name;
    const char* suffix;
    const char* encoder;
    const char* expectedStream;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class FileSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(FileSource, StreamsTheFileLoopingAndItDecodes) {
    const SourceCase& c = GetParam();
    TempPath source(c.suffix);
    RunResult made = test::Run("ffmpeg", {"-nostdin", "-v",        "error",     "-y",
                                          "-f",       "lavfi",     "-i",        "testsrc2=size=320x240:rate=25",
                                          "-f",       "lavfi",     "-i",        "sine=frequency=1000:sample_rate=48000",
                                          "-t",       "2",         "-c:v",      c.encoder,
                                          "-preset",  "ultrafast", "-g",        "25",
                                          "-c:a",     "aac",       "-shortest", source.str()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Device device({"--source", source.str()});
    ASSERT_TRUE(device.ok());
    TempPath recording(".es");
    RunResult record = RunCli(device.port(), {"record", recording.str(), "--udp", "--seconds", "3"});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    EXPECT_NE(record.out.find(c.expectedStream), std::string::npos) << record.out;
    // Three seconds of a two-second file: it loops.
    EXPECT_GT(Total(record.out, "video_frames"), 60) << record.out;
    EXPECT_GT(Total(record.out, "audio_frames"), 90) << record.out;
    EXPECT_EQ(DecodeErrors(recording.str()), "");
    const auto sizes = DecodedSizes(recording.str());
    EXPECT_GT(sizes.size(), 60u);
    for (const auto& size : sizes) EXPECT_EQ(size, "320x240");
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FileSource,
    ::testing::Values(SourceCase{"H264_MP4", ".mp4", "libx264", "stream: 320x240 H.264, audio AAC 48000 Hz mono"},
                      SourceCase{"HEVC_MKV", ".mkv", "libx265", "stream: 320x240 HEVC, audio AAC 48000 Hz mono"}),
    zevrin::test::CaseName());

}  // namespace
}  // namespace zevrin::test
