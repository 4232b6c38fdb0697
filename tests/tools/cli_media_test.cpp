// zevrin-cli record (containers with sound), serve and push against
// zevrin-device over real TCP/UDP on 127.0.0.1, with FFmpeg's own programs
// as RTSP clients and as RTMP and SRT servers. What comes out is read back
// with libavformat and every packet decoded with libavcodec.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "media_expect.h"
#include "media_report.h"
#include "tests/support/test_name.h"
#include "tool_process.h"

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// The number after `key` in `text` (after its last occurrence of `line`).
double NumberAfter(const std::string& text, const std::string& line, const std::string& key) {
    const size_t at = text.rfind(line);
    if (at == std::string::npos) return -1;
    const size_t k = text.find(key, at);
    if (k == std::string::npos) return -1;
    return std::atof(text.c_str() + k + key.size());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The device of these tests: a small picture, a key frame every 0.4 s.
std::vector<std::string> DeviceOptions(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"--video", "352x288", "--keygop", "10"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

// Every packet decoded, nothing FFmpeg complains about, the expected tracks
// with more than a few frames each, pictures of one size.
void ExpectClean(const MediaReport& r, const std::string& video, const std::string& audio, const char* size) {
    ExpectCleanTracks(r, video, audio);
    const TrackReport* v = r.video();
    const TrackReport* a = r.audio();
    if (v == nullptr || a == nullptr) return;
    EXPECT_EQ(v->pictureSizes, std::set<std::string>{size}) << r.summary();
    EXPECT_GT(v->packets, 10) << r.summary();
    EXPECT_GT(a->decoded, 10) << r.summary();
}

struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

TEST(MediaCommandLine, BadWordsAreRefusedBeforeTheDeviceIsAsked) {
    // Port 9 (discard): nothing listens there; no case gets that far.
    const UsageCase cases[] = {
        {{"push"}, 2, "push needs a URL"},
        {{"push", "ftp://127.0.0.1/x"}, 2, "unsupported URL"},
        {{"serve", "--path", "live"}, 2, "--path needs a path that starts with /"},
        {{"serve", "--listen", "127.0.0.1:99999"}, 2, "--listen needs ADDR:PORT"},
        {{"serve", "--listen"}, 2, "--listen needs ADDR:PORT"},
        {{"record", "/nonexistent-dir/x.mp4"}, 1, "no directory /nonexistent-dir"},
        {{"record", "x.mp4", "--seconds", "0"}, 2, "--seconds needs"},
        // Not the video alone without sound, silently.
        {{"record", "x.avi"}, 2, "unsupported file name 'x.avi'"},
    };
    for (const UsageCase& c : cases) {
        const RunResult r = RunCli(9, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(MediaCommandLine, ServeOnAPortInUseSaysSo) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const RunResult r = RunCli(9, {"serve", "--listen", taken});
    close(fd);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot listen on " + taken), std::string::npos) << r.err;
}

// How far a track's duration may differ from the time recorded by the local
// clock: the case's share of that time, plus two of the track's frames. A
// track can express its length only in whole frames, so its last frame
// counts in full although the clock stopped at its arrival; and an AAC
// encoder (the device's, or the G.711 re-encoder) puts one frame of priming
// in front of the first sound. One AAC frame lasts 0.128 s at 8 kHz.
double DurationMargin(const TrackReport& track, double recorded, double share) {
    const double frame = track.packets > 0 ? track.seconds() / static_cast<double>(track.packets) : 0;
    return recorded * share + 2 * frame;
}

struct RecordCase {
    const char* name;
    const char* suffix;
    std::vector<std::string> device;  // extra device options
    bool udp;
    const char* video;
    const char* audio;
    // The file's duration against the time recorded by the local clock. The
    // virtual device's HEVC encoder starts slowly on a loaded machine: its
    // first pictures arrive late for their timestamps, so the two differ
    // by that delay.
    double tolerance = 0.05;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Every line on standard error is the tool's own: FFmpeg's log ("[aac @
// 0x...] Qavg: ...", "[tcp @ 0x...] Connection refused") goes through it.
void ExpectOwnLinesOnly(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("zevrin-cli: ", 0), 0u) << line;
    }
    EXPECT_EQ(err.find("Qavg"), std::string::npos) << err;
}

class RecordContainer : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordContainer, FileHasBothTracksForTheRecordedTime) {
    const RecordCase& c = GetParam();
    Device device(DeviceOptions(c.device));
    ASSERT_TRUE(device.ok());
    TempPath file(c.suffix);
    // --seconds counts what is recorded: over TCP the receiver's start window
    // (its first two to three seconds) comes on top.
    std::vector<std::string> record = {"record", file.str(), "--seconds", "3"};
    if (c.udp) record.push_back("--udp");
    const RunResult r = RunCli(device.port(), record);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectOwnLinesOnly(r.err);
    const double recorded = NumberAfter(r.out, "recorded ", "recorded ");
    EXPECT_GE(recorded, 3.0) << r.out;
    EXPECT_EQ(NumberAfter(r.out, "recorded ", "files="), 1) << r.out;
    EXPECT_NE(r.out.find("recording to " + file.str()), std::string::npos) << r.out;
    EXPECT_EQ(NumberAfter(r.out, "recorded ", "bytes="), static_cast<double>(std::filesystem::file_size(file.str())))
        << r.out;

    const MediaReport m = InspectMedia(file.str());
    ExpectClean(m, c.video, c.audio, "352x288");
    if (!m.video() || !m.audio()) return;
    EXPECT_NEAR(m.video()->seconds(), recorded, DurationMargin(*m.video(), recorded, c.tolerance))
        << m.summary() << "\n"
        << r.out;
    EXPECT_NEAR(m.audio()->seconds(), recorded, DurationMargin(*m.audio(), recorded, c.tolerance))
        << m.summary() << "\n"
        << r.out;
    // Players pick both tracks by themselves (MPEG-TS and FLV have no such flag).
    if (std::string(c.suffix) != ".ts" && std::string(c.suffix) != ".flv") {
        EXPECT_TRUE(m.video()->isDefault) << m.summary();
        EXPECT_TRUE(m.audio()->isDefault) << m.summary();
    }
    // Every picture written is in the file; start pictures are not.
    EXPECT_EQ(m.video()->packets, NumberAfter(r.out, "recorded ", "video_frames=")) << r.out;
    if (!c.udp) {
        EXPECT_GT(NumberAfter(r.out, "recorded ", "start_pictures="), 20) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RecordContainer,
    ::testing::Values(RecordCase{"Mp4OverTcp", ".mp4", {}, false, "h264", "aac"},
                      RecordCase{"MkvHevcOverUdp", ".mkv", {"--codec", "hevc"}, true, "hevc", "aac", 0.2},
                      RecordCase{"MkvKeepsG711", ".mkv", {"--audio", "alaw"}, true, "h264", "pcm_alaw"},
                      RecordCase{"TsReencodesG711", ".ts", {"--audio", "mulaw"}, true, "h264", "aac"},
                      RecordCase{"MovKeepsG711", ".mov", {"--audio", "alaw"}, true, "h264", "pcm_alaw"},
                      RecordCase{"FlvReencodesG711", ".flv", {"--audio", "mulaw"}, true, "h264", "aac"},
                      RecordCase{"Mp4MicrosecondClock", ".mp4", {"--timestamp-unit", "us"}, true, "h264", "aac"}),
    zevrin::test::CaseName());

TEST(RecordContainer, ResolutionChangeContinuesInANumberedFile) {
    Device device(DeviceOptions());
    ASSERT_TRUE(device.ok());
    TempPath first(".mkv");
    const std::string second = first.str().substr(0, first.str().size() - 4) + "-2.mkv";
    auto record = StartCli(device.port(), {"record", first.str(), "--udp", "--seconds", "4"});
    ASSERT_TRUE(record->waitForOutput("recording to", 10)) << record->out();
    std::this_thread::sleep_for(1s);
    const RunResult set = RunCli(device.port(), {"set", "video", "width=720", "height=576"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(record->wait(20), 0) << record->out() << record->err();
    EXPECT_NE(record->out().find("recording to " + second), std::string::npos) << record->out();
    ExpectClean(InspectMedia(first.str()), "h264", "aac", "352x288");
    ExpectClean(InspectMedia(second), "h264", "aac", "720x576");
    std::error_code ec;
    std::filesystem::remove(second, ec);
}

struct StopCase {
    const char* name;
    const char* suffix;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class RecordStopped : public ::testing::TestWithParam<StopCase> {};

TEST_P(RecordStopped, WhatWasRecordedStaysReadable) {
    const StopCase& c = GetParam();
    Device device(DeviceOptions());
    ASSERT_TRUE(device.ok());
    TempPath file(c.suffix);
    auto record = StartCli(device.port(), {"record", file.str(), "--udp"});
    ASSERT_TRUE(record->waitForOutput("recording to", 10)) << record->out() << record->err();
    std::this_thread::sleep_for(2500ms);
    record->signal(c.signal);
    const int status = record->wait(15);
    const MediaReport m = InspectMedia(file.str());
    ExpectClean(m, "h264", "aac", "352x288");
    if (c.signal == SIGKILL) {
        // Killed: the fragments written before are all there is.
        EXPECT_EQ(status, -1);
        EXPECT_GT(m.video() ? m.video()->seconds() : 0, 1.0) << m.summary();
        return;
    }
    // Ctrl-C: the file is closed properly and the run reports what it wrote.
    ASSERT_EQ(status, 0) << record->out() << record->err();
    const double recorded = NumberAfter(record->out(), "recorded ", "recorded ");
    EXPECT_GT(recorded, 2.0) << record->out();
    if (m.video()) {
        EXPECT_NEAR(m.video()->seconds(), recorded, DurationMargin(*m.video(), recorded, 0.05)) << m.summary();
    }
    if (std::string(c.suffix) == ".mp4") {
        EXPECT_TRUE(EndsWithFragmentIndex(file.str()));
    } else {
        // Matroska states its duration once closed: the longer track's.
        const double margin = std::max(m.video() ? DurationMargin(*m.video(), recorded, 0.05) : 0,
                                       m.audio() ? DurationMargin(*m.audio(), recorded, 0.05) : 0);
        EXPECT_NEAR(m.containerSeconds, recorded, margin) << m.summary();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordStopped,
                         ::testing::Values(StopCase{"Mp4Killed", ".mp4", SIGKILL},
                                           StopCase{"Mp4Interrupted", ".mp4", SIGINT},
                                           StopCase{"MkvInterrupted", ".mkv", SIGINT}),
                         zevrin::test::CaseName());

// The URL in serve's "serving rtsp://...: <format>" line.
std::string ServedUrl(const std::string& out) {
    const size_t at = out.find("serving rtsp://");
    if (at == std::string::npos) return "";
    const size_t begin = at + 8;
    return out.substr(begin, out.find(": ", begin) - begin);
}

// ffmpeg as an RTSP client: `seconds` of the stream copied into a file.
struct RtspClient {
    std::string transport;
    TempPath file{".mkv"};
    RunResult result;
    void run(const std::string& url, int seconds) {
        result = Run("ffmpeg",
                     {"-nostdin", "-v", "error", "-rtsp_transport", transport, "-i", url, "-t", std::to_string(seconds),
                      "-c", "copy", "-y", file.str()},
                     30);
    }
};

TEST(Serve, ThreeClientsOverTcpAndUdpShareOneDeviceStream) {
    Device device(DeviceOptions());
    ASSERT_TRUE(device.ok());
    auto serve = StartCli(device.port(), {"serve", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve->waitForOutput("serving rtsp://", 15)) << serve->out() << serve->err();
    const std::string url = ServedUrl(serve->out());
    std::vector<RtspClient> clients(3);
    clients[0].transport = "tcp";
    clients[1].transport = "udp";
    clients[2].transport = "tcp";
    std::vector<std::thread> threads;
    for (auto& client : clients) threads.emplace_back([&] { client.run(url, 3); });
    for (auto& t : threads) t.join();
    for (auto& client : clients) {
        EXPECT_EQ(client.result.exitCode, 0) << client.transport << ": " << client.result.err;
        const MediaReport m = InspectMedia(client.file.str());
        SCOPED_TRACE(client.transport);
        ExpectClean(m, "h264", "aac", "352x288");
        // Each client starts at a key frame.
        if (m.video()) {
            EXPECT_NEAR(m.video()->seconds(), 3.0, 0.3) << m.summary();
        }
    }
    EXPECT_TRUE(serve->waitForOutput("(0 open)", 5)) << serve->out();
    EXPECT_EQ(Count(serve->out(), " connected ("), 3u) << serve->out();
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 0) << serve->out() << serve->err();
    // The device saw one stream.
    EXPECT_EQ(Count(device.log(), "PLAY from"), 1u) << device.log();
}

// A device whose key frames are 30 s apart: a client that comes between two
// gets its description and a picture at once, from the latest key frame,
// not at the next one. ffmpeg's socket time-out, half the key-frame
// interval, fails a DESCRIBE that waits for the next key frame.
TEST(Serve, ClientOfASparseKeyFrameStreamIsAnsweredAtOnce) {
    Device device(DeviceOptions({"--keygop", "750"}));
    ASSERT_TRUE(device.ok());
    // Over UDP the device's first key frame is served (TCP replaces it with
    // the receiver's start pictures), so the next one is 30 s away.
    auto serve = StartCli(device.port(), {"serve", "--listen", "127.0.0.1:0", "--udp"});
    ASSERT_TRUE(serve->waitForOutput("serving rtsp://", 15)) << serve->out() << serve->err();
    const std::string url = ServedUrl(serve->out());
    TempPath file{".mkv"};
    const RunResult r = zevrin::test::Run("ffmpeg",
                                          {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-timeout", "15000000",
                                           "-i", url, "-frames:v", "1", "-c", "copy", "-y", file.str()},
                                          30);
    ASSERT_EQ(r.exitCode, 0) << r.err << serve->out();
    const MediaReport m = InspectMedia(file.str());
    ASSERT_TRUE(m.video()) << m.summary();
    EXPECT_EQ(m.video()->codec, "h264") << m.summary();
    EXPECT_GE(m.video()->keyPackets, 1) << m.summary();
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 0) << serve->out() << serve->err();
}

// The path exists before the device's stream does: a player is told 503
// (not 404), and serve says why the device cannot be reached.
TEST(Serve, PathAnswers503WhileTheDeviceIsUnreachable) {
    auto serve = StartCli(FreeLoopbackPort(SOCK_STREAM), {"serve", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve->waitForOutput("connection failed (", 15)) << serve->out() << serve->err();
    EXPECT_NE(serve->out().find("connection refused"), std::string::npos) << serve->out();
    const std::string listening = "rtsp server listening on 127.0.0.1:";
    const size_t at = serve->out().find(listening);
    ASSERT_NE(at, std::string::npos) << serve->out();
    const std::string port =
        serve->out().substr(at + listening.size(), serve->out().find(';', at) - at - listening.size());
    const RunResult ours = zevrin::test::Run(
        "ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "rtsp://127.0.0.1:" + port + "/live"}, 30);
    EXPECT_NE(ours.exitCode, 0);
    EXPECT_NE(ours.err.find("5XX"), std::string::npos) << ours.err;
    EXPECT_TRUE(serve->waitForOutput("before the device's stream was described: 503", 5)) << serve->out();
    const RunResult other = zevrin::test::Run(
        "ffprobe", {"-v", "error", "-rtsp_transport", "tcp", "rtsp://127.0.0.1:" + port + "/other"}, 30);
    EXPECT_NE(other.err.find("404"), std::string::npos) << other.err;
    // A run without any stream from the device ends as a failure, and says so.
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 1) << serve->out() << serve->err();
    EXPECT_NE(serve->err().find("no stream from the device"), std::string::npos) << serve->err();
}

struct ServeCase {
    const char* name;
    std::vector<std::string> device;  // device options
    std::vector<std::string> set;     // `set audio` words before serving; empty: none
    const char* video;
    const char* audio;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }

class ServeFormats : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeFormats, ClientDecodesVideoAndSound) {
    const ServeCase& c = GetParam();
    Device device(DeviceOptions(c.device));
    ASSERT_TRUE(device.ok());
    if (!c.set.empty()) {
        std::vector<std::string> set = {"set", "audio"};
        set.insert(set.end(), c.set.begin(), c.set.end());
        const RunResult r = RunCli(device.port(), set);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    auto serve = StartCli(device.port(), {"serve", "--listen", "127.0.0.1:0", "--path", "/cam", "--udp"});
    ASSERT_TRUE(serve->waitForOutput("serving rtsp://", 15)) << serve->out() << serve->err();
    const std::string url = ServedUrl(serve->out());
    EXPECT_EQ(url.substr(url.size() - 4), "/cam");
    RtspClient client;
    client.transport = "udp";
    client.run(url, 3);
    EXPECT_EQ(client.result.exitCode, 0) << client.result.err;
    ExpectClean(InspectMedia(client.file.str()), c.video, c.audio, "352x288");
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 0) << serve->out() << serve->err();
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ServeFormats,
    ::testing::Values(
        ServeCase{"HevcAac", {"--codec", "hevc"}, {}, "hevc", "aac"},
        // RTP's G.711 payloaders carry 8 kHz mono only.
        ServeCase{"G711At8kHzMono", {"--audio", "mulaw"}, {"samples=8000", "channel=1"}, "h264", "pcm_mulaw"},
        ServeCase{"G711StereoReencoded", {"--audio", "alaw"}, {"samples=48000", "channel=2"}, "h264", "aac"}),
    zevrin::test::CaseName());

TEST(Serve, ClientStaysThroughADeviceReconnection) {
    Device device(DeviceOptions({"--close-after", "3"}));
    ASSERT_TRUE(device.ok());
    auto serve = StartCli(device.port(), {"serve", "--listen", "127.0.0.1:0", "--udp"});
    ASSERT_TRUE(serve->waitForOutput("serving rtsp://", 15)) << serve->out() << serve->err();
    RtspClient client;
    client.transport = "tcp";
    client.run(ServedUrl(serve->out()), 5);
    EXPECT_EQ(client.result.exitCode, 0) << client.result.err;
    const MediaReport m = InspectMedia(client.file.str());
    ExpectClean(m, "h264", "aac", "352x288");
    if (m.video()) {
        EXPECT_GT(m.video()->seconds(), 4.5) << m.summary();
    }
    EXPECT_GE(Count(device.log(), "PLAY from"), 2u) << device.log();
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 0) << serve->out() << serve->err();
}

TEST(Serve, NewResolutionKeepsTheClientNewCodecSendsItBack) {
    Device device(DeviceOptions());
    ASSERT_TRUE(device.ok());
    auto serve = StartCli(device.port(), {"serve", "--listen", "127.0.0.1:0", "--udp"});
    ASSERT_TRUE(serve->waitForOutput("serving rtsp://", 15)) << serve->out() << serve->err();
    const std::string url = ServedUrl(serve->out());
    RtspClient first;
    first.transport = "tcp";
    std::thread watching([&] { first.run(url, 4); });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(RunCli(device.port(), {"set", "video", "width=720", "height=576"}).exitCode, 0);
    watching.join();
    // The same session carries on with the new pictures.
    EXPECT_EQ(first.result.exitCode, 0) << first.result.err;
    const MediaReport resized = InspectMedia(first.file.str());
    ASSERT_TRUE(resized.video()) << resized.summary();
    EXPECT_EQ(resized.video()->pictureSizes, (std::set<std::string>{"352x288", "720x576"})) << resized.summary();
    EXPECT_EQ(resized.video()->decodeErrors, 0) << resized.summary();

    RtspClient second;
    second.transport = "tcp";
    std::thread again([&] { second.run(url, 6); });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(RunCli(device.port(), {"set", "video", "codec=1"}).exitCode, 0);
    again.join();
    EXPECT_TRUE(serve->waitForOutput("clients must reconnect", 5)) << serve->out();
    // The session ended at the codec change; a new one gets HEVC.
    const MediaReport cut = InspectMedia(second.file.str());
    ASSERT_TRUE(cut.video()) << cut.summary();
    EXPECT_LT(cut.video()->seconds(), 5.0) << cut.summary();
    EXPECT_EQ(cut.video()->decodeErrors, 0) << cut.summary();
    RtspClient third;
    third.transport = "udp";
    third.run(url, 2);
    ExpectClean(InspectMedia(third.file.str()), "hevc", "aac", "720x576");
    serve->signal(SIGINT);
    EXPECT_EQ(serve->wait(15), 0) << serve->out() << serve->err();
}

// ffmpeg as the server a push publishes to: it listens for one publisher and
// copies what it receives into a file.
class Receiver {
public:
    Receiver(const std::string& url, const std::string& suffix, const std::vector<std::string>& extra = {})
        : file_(suffix) {
        std::vector<std::string> args = {"-nostdin", "-v", "error"};
        if (url.rfind("rtmp", 0) == 0) args.insert(args.end(), {"-listen", "1"});
        args.insert(args.end(), {"-i", url});
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-c", "copy", "-y", file_.str()});
        process_ = std::make_unique<Background>("ffmpeg", args);
    }
    int wait() { return process_->wait(20); }
    std::string err() const { return process_->err(); }
    MediaReport report() const { return InspectMedia(file_.str()); }

private:
    TempPath file_;
    std::unique_ptr<Background> process_;
};

struct PushCase {
    const char* name;
    std::vector<std::string> device;
    bool srt;
    const char* video;
    double tolerance;  // as RecordCase::tolerance
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class Push : public ::testing::TestWithParam<PushCase> {};

TEST_P(Push, ServerReceivesWhatDecodes) {
    const PushCase& c = GetParam();
    Device device(DeviceOptions(c.device));
    ASSERT_TRUE(device.ok());
    const int port = FreeLoopbackPort(c.srt ? SOCK_DGRAM : SOCK_STREAM);
    const std::string at = "127.0.0.1:" + std::to_string(port);
    Receiver receiver(c.srt ? "srt://" + at + "?mode=listener" : "rtmp://" + at + "/live/test", c.srt ? ".ts" : ".flv");
    // push connects again every second until the receiver listens.
    const RunResult push = RunCli(
        device.port(), {"push", c.srt ? "srt://" + at : "rtmp://" + at + "/live/test", "--udp", "--seconds", "4"});
    ASSERT_EQ(push.exitCode, 0) << push.out << push.err;
    receiver.wait();
    const double pushed = NumberAfter(push.out, "pushed ", "pushed ");
    EXPECT_GT(pushed, 1.5) << push.out;
    const MediaReport m = receiver.report();
    // Both targets get AAC: G.711 is re-encoded.
    ExpectClean(m, c.video, "aac", "352x288");
    if (m.video()) {
        EXPECT_NEAR(m.video()->seconds(), pushed, pushed * c.tolerance) << m.summary() << push.out;
        // Every picture pushed arrives, the last ones too.
        EXPECT_EQ(m.video()->packets, NumberAfter(push.out, "pushed ", "video_frames=")) << m.summary() << push.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Push,
                         ::testing::Values(PushCase{"RtmpWithG711", {"--audio", "mulaw"}, false, "h264", 0.05},
                                           PushCase{"SrtHevc", {"--codec", "hevc"}, true, "hevc", 0.2}),
                         zevrin::test::CaseName());

TEST(PushReconnect, ServerThatGoesAwayIsConnectedAgain) {
    Device device(DeviceOptions());
    ASSERT_TRUE(device.ok());
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM)) + "/live/test";
    auto first = std::make_unique<Receiver>(url, ".flv", std::vector<std::string>{"-t", "2"});
    auto push = StartCli(device.port(), {"push", url, "--udp", "--seconds", "9"});
    // The first server takes two seconds and leaves; the second takes the rest.
    first->wait();
    Receiver second(url, ".flv");
    ASSERT_EQ(push->wait(30), 0) << push->out() << push->err();
    second.wait();
    EXPECT_NE(push->out().find("lost " + url), std::string::npos) << push->out();
    ExpectOwnLinesOnly(push->err());
    EXPECT_GE(NumberAfter(push->out(), "pushed ", "connections="), 2) << push->out();
    ExpectClean(first->report(), "h264", "aac", "352x288");
    const MediaReport again = second.report();
    ExpectClean(again, "h264", "aac", "352x288");
    if (again.video()) {
        EXPECT_GT(again.video()->seconds(), 3.0) << again.summary() << push->out();
    }
}

}  // namespace
}  // namespace zevrin::test
