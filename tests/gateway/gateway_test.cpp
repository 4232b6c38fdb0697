// zevrin-gateway end to end: the real program with real zevrin-device
// processes on 127.0.0.1, FFmpeg's programs as RTSP clients and curl as the
// HTTP client. Waits are for events, each with a deadline far above what
// it takes (a device streams within a second; a reconnection within 3 s).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tool_process.h"

namespace zevrin::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The devices of these tests: a small picture at 25 fps, a key frame every 0.4 s.
const std::vector<std::string> kDeviceOptions = {"--video", "352x288", "--keygop", "10"};
constexpr double kDeviceFps = 25;

// Polls `done` every 100 ms until it answers true or `seconds` pass.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A zevrin-device on a port chosen by the test, so that it can come back
// on the same port after it was stopped.
class DeviceOnPort {
public:
    explicit DeviceOnPort(int port) : port_(port) { start(); }
    void start() {
        process_ = std::make_unique<Background>(ZEVRIN_DEVICE_PATH, [&] {
            std::vector<std::string> args = {"--listen", "127.0.0.1:" + std::to_string(port_)};
            args.insert(args.end(), kDeviceOptions.begin(), kDeviceOptions.end());
            return args;
        }());
        ASSERT_TRUE(process_->waitForOutput("listening", 10)) << process_->err();
    }
    void stop() { process_->wait(0); }  // killed at once: a device that fails
    int port() const { return port_; }

private:
    int port_;
    std::unique_ptr<Background> process_;
};

// One zevrin-gateway on free ports with the configuration `yaml`.
class GatewayRun {
public:
    explicit GatewayRun(const std::string& yaml) {
        write(yaml);
        process_ = std::make_unique<Background>(ZEVRIN_GATEWAY_PATH, std::vector<std::string>{"--config", file_.str()});
        if (!process_->waitForError("http listening on", 15)) return;
        rtspPort_ = PortAfter("rtsp listening on 127.0.0.1:");
        httpPort_ = PortAfter("http listening on 127.0.0.1:");
    }
    ~GatewayRun() {
        if (process_->running()) process_->signal(SIGTERM);
        process_->wait(20);
    }

    bool ok() const { return rtspPort_ > 0 && httpPort_ > 0; }
    std::string log() const { return process_->err(); }
    const std::string& file() const { return file_.str(); }
    void write(const std::string& yaml) const { std::ofstream(file_.str()) << yaml; }
    void reload() const { process_->signal(SIGHUP); }
    bool waitForLog(const std::string& text, double seconds) const { return process_->waitForError(text, seconds); }
    int stop() {
        process_->signal(SIGTERM);
        return process_->wait(20);
    }

    std::string url(const std::string& path, const std::string& credentials = "") const {
        return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(rtspPort_) + "/" + path;
    }
    // GET `path` with curl; the body, or "HTTP <status>" when it is not 200.
    std::string get(const std::string& path, const std::string& user = "") const {
        std::vector<std::string> args = {"-s", "-w", "\n%{http_code}", "--max-time", "10"};
        if (!user.empty()) args.insert(args.end(), {"--digest", "-u", user});
        args.push_back("http://127.0.0.1:" + std::to_string(httpPort_) + path);
        const RunResult r = zevrin::test::Run("curl", args, 20);
        const size_t last = r.out.rfind('\n');
        const std::string status = last == std::string::npos ? r.out : r.out.substr(last + 1);
        return status == "200" ? r.out.substr(0, last) : "HTTP " + status;
    }
    // The HTTP status curl gets for `path` with `args` (method, headers, body, credentials).
    std::string status(const std::string& path, std::vector<std::string> args) const {
        args.insert(args.begin(), {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"});
        args.push_back("http://127.0.0.1:" + std::to_string(httpPort_) + path);
        return zevrin::test::Run("curl", args, 20).out;
    }
    // `method` on `path` with a JSON `body` (none when empty): the status and the body.
    std::pair<std::string, std::string> send(const std::string& method, const std::string& path,
                                             const std::string& body = "") const {
        std::vector<std::string> args = {"-s", "-w", "\n%{http_code}", "--max-time", "15", "-X", method};
        if (!body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        args.push_back("http://127.0.0.1:" + std::to_string(httpPort_) + path);
        const RunResult r = zevrin::test::Run("curl", args, 25);
        const size_t last = r.out.rfind('\n');
        if (last == std::string::npos) return {r.out, ""};
        return {r.out.substr(last + 1), r.out.substr(0, last)};
    }
    // The value of a metric's line, e.g. Metric("zevrin_device_up{device=\"hall\"}"); -1 when absent.
    double metric(const std::string& series) const {
        const std::string text = get("/metrics");
        const size_t at = text.find("\n" + series + " ");
        if (at == std::string::npos) return -1;
        return std::atof(text.c_str() + at + series.size() + 2);
    }
    // The device's object in /api/devices; an empty object when the gateway
    // does not answer or lists no such device.
    nlohmann::json device(const std::string& name) const {
        const auto all = nlohmann::json::parse(get("/api/devices"), nullptr, false);
        if (all.is_discarded() || !all.contains("devices")) return nlohmann::json::object();
        for (const auto& d : all["devices"]) {
            if (d["name"] == name) return d;
        }
        return nlohmann::json::object();
    }
    bool waitForState(const std::string& name, const std::string& state, double seconds) const {
        return WaitUntil([&] { return device(name).value("state", "") == state; }, seconds);
    }
    // Until the device's path answers players (its stream is described).
    bool waitForServing(const std::string& name, double seconds) const {
        return WaitUntil([&] { return device(name).value("serving", false); }, seconds);
    }

private:
    int PortAfter(const std::string& text) const {
        const std::string err = process_->err();
        const size_t at = err.find(text);
        return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + text.size());
    }

    TempPath file_{".yaml"};
    std::unique_ptr<Background> process_;
    int rtspPort_ = 0;
    int httpPort_ = 0;
};

std::string DeviceEntry(const std::string& name, int port, const std::string& extra = "") {
    return "  " + name + ":\n    address: 127.0.0.1:" + std::to_string(port) + "\n" + extra;
}

// ffprobe's "codec_name,width,height" of each stream of `url`, or its error.
std::string Probe(const std::string& url) {
    const RunResult r = zevrin::test::Run("ffprobe",
                                          {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "csv=p=0", url},
                                          30);
    return r.exitCode == 0 ? r.out : "error: " + r.err;
}

// ffmpeg as an RTSP client in the background: `seconds` of the stream copied into a file.
struct RtspClient {
    TempPath file{".mkv"};
    std::unique_ptr<Background> process;
    RtspClient(const std::string& url, int seconds) {
        process = std::make_unique<Background>(
            "ffmpeg", std::vector<std::string>{"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-t",
                                               std::to_string(seconds), "-c", "copy", "-y", file.str()});
    }
    // Waits for it to end: the number of video frames it got, -1 when it failed.
    int videoFrames(double seconds) {
        if (process->wait(seconds) != 0) return -1;
        const RunResult r =
            zevrin::test::Run("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets", "-show_entries",
                                          "stream=nb_read_packets", "-of", "csv=p=0", file.str()});
        return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
    }
};

TEST(Gateway, ServesRecordsAndReportsEveryDevice) {
    Device hall(kDeviceOptions);
    std::vector<std::string> hevc = kDeviceOptions;
    hevc.insert(hevc.end(), {"--codec", "hevc", "--video", "320x240"});
    Device lab(hevc);
    // A size the TCP receiver does not pass on.
    std::vector<std::string> odd = kDeviceOptions;
    odd.insert(odd.end(), {"--video", "640x360"});
    Device wide(odd);
    ASSERT_TRUE(hall.ok() && lab.ok() && wide.ok());
    TempPath recordings("-recordings");
    GatewayRun gateway(
        "rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\n"
        "recording:\n  dir: " +
        recordings.str() +
        "\n  segment: 2s\n  keep: 5s\n"
        "devices:\n" +
        DeviceEntry("hall", hall.port(), "    record: true\n") +
        DeviceEntry("lab", lab.port(), "    transport: udp\n") + DeviceEntry("gone", 1) +
        DeviceEntry("wide", wide.port()));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("hall", 15)) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("lab", 15)) << gateway.log();
    EXPECT_EQ(gateway.device("hall")["state"], "streaming");

    EXPECT_EQ(Probe(gateway.url("hall")), "h264,352,288\naac\n") << gateway.log();
    EXPECT_EQ(Probe(gateway.url("lab")), "hevc,320,240\naac\n") << gateway.log();
    // A device that is down: its path exists and says so.
    EXPECT_NE(Probe(gateway.url("gone")).find("503"), std::string::npos);
    EXPECT_NE(Probe(gateway.url("nothing")).find("404"), std::string::npos);

    // What the devices send, as the API and the metrics tell it.
    const auto h = gateway.device("hall");
    EXPECT_EQ(h["video"]["codec"], "h264");
    EXPECT_EQ(h["video"]["width"], 352);
    EXPECT_EQ(h["video"]["height"], 288);
    EXPECT_NEAR(h["video"]["frame_rate"].get<double>(), kDeviceFps, 5) << h.dump();
    EXPECT_EQ(h["audio"]["codec"], "aac");
    EXPECT_EQ(h["address"], "127.0.0.1:" + std::to_string(hall.port()));
    const auto l = gateway.device("lab");
    EXPECT_EQ(l["video"]["codec"], "hevc");
    EXPECT_EQ(l["video"]["width"], 320);
    ASSERT_TRUE(gateway.waitForState("wide", "unsupported", 15)) << gateway.log();
    EXPECT_NE(gateway.device("wide")["problem"].get<std::string>().find("640x360"), std::string::npos);
    EXPECT_TRUE(gateway.waitForLog("wide: error: the device sends 640x360 pictures", 1)) << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"wide\"}"), 0);
    const auto g = gateway.device("gone");
    EXPECT_EQ(g["state"], "down");
    EXPECT_NE(g["down_reason"].get<std::string>().find("connection refused"), std::string::npos) << g.dump();
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"hall\"}"), 1);
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"lab\"}"), 1);
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"gone\"}"), 0);
    EXPECT_GT(gateway.metric("zevrin_device_video_frames_total{device=\"lab\"}"), 0);
    EXPECT_EQ(gateway.metric("zevrin_device_reconnects_total{device=\"hall\"}"), 0);

    // A client is counted on its device's path only.
    RtspClient client(gateway.url("hall"), 3);
    EXPECT_TRUE(WaitUntil([&] { return gateway.metric("zevrin_clients{device=\"hall\",protocol=\"rtsp\"}") == 1; }, 10))
        << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_clients{device=\"lab\",protocol=\"rtsp\"}"), 0);
    EXPECT_GT(client.videoFrames(20), 0) << gateway.log();

    // Rolling segments: 2 s each, the ones older than 5 s deleted.
    ASSERT_TRUE(gateway.waitForLog("recordings: deleted ", 20)) << gateway.log();
    EXPECT_GT(gateway.metric("zevrin_recording_bytes_total{device=\"hall\"}"), 0);
    EXPECT_EQ(gateway.metric("zevrin_recording_error{device=\"hall\"}"), 0);
    // The file being written (none for a moment between two segments).
    std::string current;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto file = gateway.device("hall")["recording"]["file"];
            current = file.is_string() ? file.get<std::string>() : "";
            return !current.empty();
        },
        5));
    const std::regex name(".*/hall/\\d{4}-\\d{2}-\\d{2}/\\d{2}-\\d{2}-\\d{2}(-\\d+)?\\.mp4");
    EXPECT_TRUE(std::regex_match(current, name)) << current;
    std::smatch closed;
    const std::string log = gateway.log();
    ASSERT_TRUE(std::regex_search(log, closed, std::regex("segment closed: (\\S+)"))) << log;
    EXPECT_FALSE(fs::exists(closed[1].str())) << "the first segment outlived keep: 5s";
    // Stopped, nothing rotates or is deleted any more: every segment but the
    // last (cut short by the stop) spans 2 s up to the next key frame (every 0.4 s).
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
    std::vector<std::pair<fs::file_time_type, std::string>> segments;
    for (const auto& entry : fs::recursive_directory_iterator(recordings.str())) {
        if (entry.is_regular_file()) segments.emplace_back(entry.last_write_time(), entry.path().string());
    }
    std::sort(segments.begin(), segments.end());
    ASSERT_GE(segments.size(), 2u);
    segments.pop_back();
    for (const auto& [written, file] : segments) {
        const RunResult r =
            zevrin::test::Run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NEAR(std::atof(r.out.c_str()), 2.2, 0.35) << file;
    }
    std::error_code ignored;
    fs::remove_all(recordings.str(), ignored);
}

TEST(Gateway, DeviceThatFailsAndComesBackLeavesTheOtherPathFlowing) {
    Device steady(kDeviceOptions);
    ASSERT_TRUE(steady.ok());
    // A port of its own that the failing device comes back on.
    int port = 0;
    {
        Device probe;
        port = probe.port();
    }
    DeviceOnPort failing(port);
    TempPath recordings("-recordings");
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nrecording:\n  dir: " + recordings.str() +
                       "\n  segment: 2s\ndevices:\n" + DeviceEntry("steady", steady.port()) +
                       DeviceEntry("failing", port, "    record: true\n"));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("steady", 15)) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("failing", 15)) << gateway.log();

    constexpr int kSeconds = 8;
    RtspClient client(gateway.url("steady"), kSeconds);
    failing.stop();
    EXPECT_TRUE(gateway.waitForState("failing", "down", 15)) << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"failing\"}"), 0);
    EXPECT_EQ(gateway.metric("zevrin_device_up{device=\"steady\"}"), 1);
    failing.start();
    EXPECT_TRUE(gateway.waitForState("failing", "streaming", 15)) << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_device_reconnects_total{device=\"failing\"}"), 1);
    EXPECT_EQ(Probe(gateway.url("failing")), "h264,352,288\naac\n") << gateway.log();
    // The other path's client got its whole time's pictures.
    EXPECT_GE(client.videoFrames(30), kSeconds * kDeviceFps * 0.9) << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_device_reconnects_total{device=\"steady\"}"), 0);
    // The recording goes on after the reconnection: a segment is closed after it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = gateway.log();
            const size_t back = log.find("failing: device up again");
            return back != std::string::npos && log.find("failing: segment closed: ", back) != std::string::npos;
        },
        15))
        << gateway.log();
    EXPECT_EQ(gateway.metric("zevrin_recording_error{device=\"failing\"}"), 0);
    EXPECT_EQ(gateway.stop(), 0);
    std::error_code ignored;
    fs::remove_all(recordings.str(), ignored);
}

TEST(Gateway, ReloadAddsAndRemovesDevicesWhileAnotherClientKeepsReceiving) {
    Device hall(kDeviceOptions);
    Device lab(kDeviceOptions);
    ASSERT_TRUE(hall.ok() && lab.ok());
    const std::string head = "rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\ndevices:\n";
    GatewayRun gateway(head + DeviceEntry("hall", hall.port()) + DeviceEntry("lab", lab.port()));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("hall", 15)) << gateway.log();

    constexpr int kSeconds = 6;
    RtspClient client(gateway.url("hall"), kSeconds);
    // A client of the device that goes: it would stay far longer than the test.
    RtspClient leaving(gateway.url("lab"), 60);
    ASSERT_TRUE(
        WaitUntil([&] { return gateway.metric("zevrin_clients{device=\"hall\",protocol=\"rtsp\"}") == 1; }, 10));
    ASSERT_TRUE(WaitUntil([&] { return gateway.metric("zevrin_clients{device=\"lab\",protocol=\"rtsp\"}") == 1; }, 10));
    gateway.write(head + DeviceEntry("hall", hall.port()) + DeviceEntry("extra", lab.port()));
    gateway.reload();
    ASSERT_TRUE(gateway.waitForLog("reloaded ", 20)) << gateway.log();
    EXPECT_NE(gateway.log().find("1 device(s) started, 1 stopped, 1 unchanged"), std::string::npos) << gateway.log();
    EXPECT_NE(Probe(gateway.url("lab")).find("404"), std::string::npos);
    // Its session was closed: the player ended by itself (wait's -1: it had to be killed).
    EXPECT_NE(leaving.process->wait(20), -1) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("extra", 15)) << gateway.log();
    EXPECT_EQ(Probe(gateway.url("extra")), "h264,352,288\naac\n") << gateway.log();

    // A bad file is refused and changes nothing.
    gateway.write(head + "  broken:\n    transport: udp\n");
    gateway.reload();
    ASSERT_TRUE(gateway.waitForLog("reload refused", 20)) << gateway.log();
    EXPECT_NE(gateway.log().find(gateway.file() + ":5: devices.broken.address"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.device("extra").value("state", ""), "streaming");

    EXPECT_GE(client.videoFrames(30), kSeconds * kDeviceFps * 0.9) << gateway.log();
    EXPECT_EQ(gateway.log().find("hall: stopped"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

TEST(Gateway, RecordingThatCannotStartLeavesTheDeviceServed) {
    Device hall(kDeviceOptions);
    ASSERT_TRUE(hall.ok());
    // No folder can be made under /proc, not even by root.
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nrecording:\n  dir: /proc/zevrin-recordings\ndevices:\n" +
                       DeviceEntry("hall", hall.port(), "    record: true\n"));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("hall", 15)) << gateway.log();
    EXPECT_EQ(Probe(gateway.url("hall")), "h264,352,288\naac\n");
    EXPECT_NE(gateway.device("hall")["recording"]["error"].get<std::string>().find("/proc/zevrin-recordings/hall"),
              std::string::npos)
        << gateway.device("hall").dump();
    EXPECT_EQ(gateway.metric("zevrin_recording_error{device=\"hall\"}"), 1);
    EXPECT_NE(gateway.log().find("hall: error: recording to /proc/zevrin-recordings/hall"), std::string::npos)
        << gateway.log();
}

TEST(Gateway, PushesADeviceToAnSrtServer) {
    Device hall(kDeviceOptions);
    ASSERT_TRUE(hall.ok());
    const std::string at = "127.0.0.1:" + std::to_string(zevrin::test::FreeLoopbackPort(SOCK_DGRAM));
    constexpr int kSeconds = 3;
    TempPath received(".ts");
    // ffmpeg as the SRT server: what it gets for kSeconds, into a file.
    Background server("ffmpeg", {"-nostdin", "-v", "error", "-i", "srt://" + at + "?mode=listener", "-t",
                                 std::to_string(kSeconds), "-c", "copy", "-y", received.str()});
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\ndevices:\n" +
                       DeviceEntry("hall", hall.port(), "    push: srt://" + at + "\n"));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    EXPECT_TRUE(WaitUntil([&] { return gateway.device("hall")["push"].value("connected", false); }, 15))
        << gateway.log();
    ASSERT_EQ(server.wait(30), 0) << server.err() << gateway.log();
    EXPECT_GT(gateway.metric("zevrin_push_bytes_total{device=\"hall\"}"), 0);
    const RunResult r =
        zevrin::test::Run("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets", "-show_entries",
                                      "stream=codec_name,nb_read_packets", "-of", "csv=p=0", received.str()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(',')), "h264") << r.out;
    EXPECT_GE(std::atoi(r.out.c_str() + r.out.find(',') + 1), kSeconds * kDeviceFps * 0.9) << r.out;
}

TEST(Gateway, CredentialsGuardRtspAndHttp) {
    Device hall(kDeviceOptions);
    ASSERT_TRUE(hall.ok());
    TempPath users(".htdigest");
    // alice's password is "secret": HA1 = MD5("alice:zevrin:secret").
    std::ofstream(users.str()) << "alice:zevrin:61ba607dd3677333ad28dd70b6837d2b\n";
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\nusers: " + users.str() + "\ndevices:\n" +
                       DeviceEntry("hall", hall.port()));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    EXPECT_EQ(gateway.get("/metrics"), "HTTP 401");
    EXPECT_EQ(gateway.get("/metrics", "alice:wrong"), "HTTP 401");
    EXPECT_TRUE(WaitUntil(
        [&] { return gateway.get("/api/devices", "alice:secret").find("\"serving\": true") != std::string::npos; }, 15))
        << gateway.log();
    EXPECT_EQ(Probe(gateway.url("hall", "alice:secret@")), "h264,352,288\naac\n");
    EXPECT_NE(Probe(gateway.url("hall")).find("401"), std::string::npos);
    EXPECT_NE(Probe(gateway.url("hall", "alice:wrong@")).find("401"), std::string::npos);
    // WHEP: an offer needs credentials (this one has no video: refused once let in); a CORS preflight does not.
    const std::vector<std::string> offer = {"-X", "POST", "-H", "Content-Type: application/sdp", "--data-binary",
                                            "v=0"};
    EXPECT_EQ(gateway.status("/hall/whep", offer), "401");
    std::vector<std::string> withCredentials = offer;
    withCredentials.insert(withCredentials.end(), {"--digest", "-u", "alice:secret"});
    EXPECT_EQ(gateway.status("/hall/whep", withCredentials), "406");
    EXPECT_EQ(gateway.status("/hall/whep", {"-X", "OPTIONS", "-H", "Origin: http://page.test"}), "204");
    // A device's settings too.
    EXPECT_EQ(gateway.status("/api/devices/hall/config", {}), "401");
    EXPECT_EQ(gateway.status("/api/devices/hall/reset", {"-X", "POST", "--digest", "-u", "alice:wrong"}), "401");
    EXPECT_EQ(gateway.status("/api/devices/hall/config", {"--digest", "-u", "alice:secret"}), "200");
    EXPECT_EQ(gateway.log().find("secret"), std::string::npos) << gateway.log();
}

// A well-formed WHEP offer whose peer never connects (no browser behind it):
// answered, counted, then let go after the gateway's connect limit (15 s).
TEST(Gateway, WhepAnswerNeverConnectedIsLetGo) {
    Device hall(kDeviceOptions);
    ASSERT_TRUE(hall.ok());
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\ndevices:\n" + DeviceEntry("hall", hall.port()));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    ASSERT_TRUE(gateway.waitForServing("hall", 15)) << gateway.log();
    const std::string media =
        "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwxyz\r\na=setup:actpass\r\na=fingerprint:sha-256 "
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
        "a=rtcp-mux\r\na=recvonly\r\n";
    const std::string offer =
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n" +
        media + "a=rtpmap:111 opus/48000/2\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 102\r\na=mid:1\r\n" + media +
        "a=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\n"
        "a=fmtp:102 packetization-mode=1;profile-level-id=42e01f\r\n";
    EXPECT_EQ(
        gateway.status("/hall/whep", {"-X", "POST", "-H", "Content-Type: application/sdp", "--data-binary", offer}),
        "201");
    EXPECT_TRUE(gateway.waitForLog("opened (H.264 as payload type 102, sound: AAC as Opus)", 5)) << gateway.log();
    EXPECT_EQ(gateway.device("hall")["clients"].value("whep", -1), 1);
    EXPECT_TRUE(gateway.waitForLog("not connected 15 s after the answer", 25)) << gateway.log();
    EXPECT_TRUE(WaitUntil([&] { return gateway.device("hall")["clients"].value("whep", -1) == 0; }, 5));
    EXPECT_EQ(gateway.stop(), 0) << gateway.log();
}

// A device's settings through the gateway's API: read, changed (as zevrin-cli
// then reads them from the device), refused out of range with the device
// untouched, the device reset; a device that is down gets the reason.
TEST(Gateway, DeviceSettingsAreReadChangedCheckedAndReset) {
    Device hall(kDeviceOptions);
    ASSERT_TRUE(hall.ok());
    const int nobody = FreeLoopbackPort(SOCK_STREAM);
    GatewayRun gateway("rtsp: 127.0.0.1:0\nhttp: 127.0.0.1:0\ndevices:\n" + DeviceEntry("hall", hall.port()) +
                       DeviceEntry("gone", nobody));
    ASSERT_TRUE(gateway.ok()) << gateway.log();
    // The HTTP server listens before the devices start: until then they are unknown.
    ASSERT_TRUE(WaitUntil([&] { return !gateway.device("hall").empty() && !gateway.device("gone").empty(); }, 15))
        << gateway.log();

    const auto [readStatus, readBody] = gateway.send("GET", "/api/devices/hall/config");
    ASSERT_EQ(readStatus, "200") << readBody;
    const auto config = nlohmann::json::parse(readBody);
    EXPECT_EQ(config["video"]["width"], 352);
    EXPECT_EQ(config["video"]["keygop"], 10);
    // The records zevrin-cli reads, under the same names.
    auto cliRecord = [&](const std::string& record) {
        return nlohmann::json::parse(RunCli(hall.port(), {"get", record, "--json"}, 20).out, nullptr, false);
    };
    EXPECT_EQ(config["input"]["video"], cliRecord("videosrc")) << readBody;
    EXPECT_EQ(config["input"]["audio"], cliRecord("audiosrc")) << readBody;
    EXPECT_EQ(config["system"], cliRecord("sysinfo")) << readBody;
    EXPECT_EQ(config["audio"]["codec"], 2);
    EXPECT_EQ(
        config["fields"]["video"][1],
        (nlohmann::json{
            {"key", "width"}, {"label", "Width"}, {"unit", "pixels"}, {"min", 16}, {"max", 4096}, {"even", true}}));

    const auto [changeStatus, changed] =
        gateway.send("PUT", "/api/devices/hall/config", R"({"video": {"bitrate": 1500, "quality": 7}})");
    ASSERT_EQ(changeStatus, "200") << changed << gateway.log();
    EXPECT_EQ(nlohmann::json::parse(changed)["video"]["bitrate"], 1500);
    EXPECT_EQ(cliRecord("video")["bitrate"], 1500);
    EXPECT_EQ(cliRecord("video")["quality"], 7);

    const auto [refusedStatus, refused] =
        gateway.send("PUT", "/api/devices/hall/config", R"({"video": {"bitrate": 1000000}})");
    EXPECT_EQ(refusedStatus, "400");
    EXPECT_EQ(nlohmann::json::parse(refused, nullptr, false),
              (nlohmann::json{{"error", "video.bitrate must be from 16 to 200000, not 1000000"},
                              {"field", "video.bitrate"}}));
    EXPECT_EQ(cliRecord("video")["bitrate"], 1500);

    EXPECT_EQ(gateway.send("PUT", "/api/devices/hall/config", "{\"video\": ").first, "400");
    EXPECT_EQ(gateway.send("PUT", "/api/devices/hall/config", R"({"video": {"speed": 1}})").first, "400");
    EXPECT_EQ(gateway.send("GET", "/api/devices/nobody/config").first, "404");
    EXPECT_EQ(gateway.send("DELETE", "/api/devices/hall/config").first, "405");
    const auto [downStatus, down] = gateway.send("GET", "/api/devices/gone/config");
    EXPECT_EQ(downStatus, "503");
    EXPECT_NE(down.find("connection refused"), std::string::npos) << down;

    // Reset: the device is back at its start-up settings.
    EXPECT_EQ(gateway.send("POST", "/api/devices/hall/reset"),
              (std::pair<std::string, std::string>{"200", "{\"reset\":true}\n"}));
    EXPECT_TRUE(WaitUntil([&] { return cliRecord("video").value("bitrate", 0) == config["video"]["bitrate"]; }, 10));
    EXPECT_EQ(gateway.stop(), 0);
}

TEST(Gateway, BadConfigurationStopsItBeforeItListens) {
    TempPath file(".yaml");
    std::ofstream(file.str()) << "rtsp: 127.0.0.1:0\ndevices:\n  hall:\n    address: 127.0.0.1:99999\n";
    const RunResult bad = zevrin::test::Run(ZEVRIN_GATEWAY_PATH, {"--config", file.str()}, 20);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find(file.str() + ":4: devices.hall.address"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("listening"), std::string::npos) << bad.err;

    std::ofstream(file.str()) << "rtsp: 0.0.0.0:0\n";
    const RunResult open = zevrin::test::Run(ZEVRIN_GATEWAY_PATH, {"--config", file.str()}, 20);
    EXPECT_EQ(open.exitCode, 2);
    EXPECT_NE(open.err.find("0.0.0.0 is not a loopback address: set users"), std::string::npos) << open.err;

    const RunResult help = zevrin::test::Run(ZEVRIN_GATEWAY_PATH, {"--help"}, 20);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--config FILE"), std::string::npos);
}

}  // namespace
}  // namespace zevrin::test
