// The player pipeline on live 720p25 and 1080p25 H.264 streams: a local
// sender (its own process), the stream receiver, the player's store, decoder
// and renderer drawing into an Xvfb window of the sizes real views have (odd
// widths included). Reports CPU per frame beside FFmpeg's own single-threaded
// decode of the same frames (same run), the memory one more player adds, and
// how many 1080p25 streams play side by side at full rate. Each size runs on
// two contents: synthetic, and the same under camera-like grain.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_window.h"
#include "local_stream_sender.h"
#include "player/player_object.h"
#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

namespace zevrin::bench {
namespace {

using namespace std::chrono_literals;

// The default stream size, used by the memory and full-rate benchmarks.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Each test stream has this many frames, and the CPU benchmark measures over as many shown
// pictures.
constexpr int kFrames = 500;

// Owns the encoded file and removes it when the entry is destroyed, which for the static map in
// `Stream` happens at program exit.
struct TestStream {
    std::string path;
    std::vector<AccessUnit> units;
    ~TestStream() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
    }
};

// One 500-frame stream per picture size and content, made once per run.
const TestStream& Stream(int width = kWidth, int height = kHeight, TestContent content = TestContent::Synthetic) {
    // Entries are made on first use and kept for the run. The path is set even when encoding
    // fails, so a failed size is not retried; empty units mark the failure for callers. Streams
    // are 4000 kbit/s with a key frame every 50 frames.
    static std::map<std::tuple<int, int, TestContent>, TestStream> streams;
    TestStream& stream = streams[{width, height, content}];
    if (stream.path.empty()) {
        stream.path = (std::filesystem::temp_directory_path() /
                       ("zevrin-bench-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                        std::to_string(static_cast<int>(content)) + "-" + std::to_string(getpid()) + ".h264"))
                          .string();
        stream.units = EncodeTestStream(stream.path, width, height, kFrames, 4000, 50, content);
    }
    return stream;
}

// Adds user and system time. With RUSAGE_CHILDREN it counts only children already waited for, such
// as the ffmpeg run that `std::system` waits on.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per thread name in this process (threads without a name of
// their own carry the program's).
std::map<std::string, double> CpuByThreadName() {
    std::map<std::string, double> cpu;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Each entry under /proc/self/task is one thread of this process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(entry.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // A thread name may contain spaces or parentheses, so fields are parsed after the last
        // ')'. The next field is number 3, and fields 14 and 15 are user and system time in clock
        // ticks.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        // Threads with the same name add into one entry.
        cpu[name] += (utime + stime) / tick;
    }
    return cpu;
}

// The second number in statm is resident pages, converted here to MiB.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One live stream played into one window, as a program using both libraries does.
class LivePlayer {
public:
    // Login and play start here. The player itself is opened later, when the stream description
    // arrives in `OnInfo`.
    LivePlayer(int port, void* window) : window_(window) {
        NetLoginInfo login{};
        std::strcpy(login.address, "127.0.0.1");
        login.port = port;
        session_ = HDMI_NETSDK_Login(&login, nullptr, nullptr);
        PlayRequest request{STREAM_TRANSPORT_TCP, &LivePlayer::OnInfo, &LivePlayer::OnFrame, &LivePlayer::OnClosed,
                            this};
        stream_ = HDMI_NETSDK_StartPlay(session_, &request);
    }
    ~LivePlayer() {
        HDMI_NETSDK_StopPlay(session_, stream_);
        HDMI_NETSDK_Logout(session_);
    }
    uint64_t Shown() {
        std::lock_guard<std::mutex> guard(lock_);
        return player_ != nullptr ? player_->picturesShown.load() : 0;
    }

private:
    static int OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
        auto* self = static_cast<LivePlayer*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        // Only the first description opens a player; later ones keep the existing one.
        if (self->player_ == nullptr) {
            self->player_ =
                HDMI_PLAYSDK_OpenPlayer(self->window_, reinterpret_cast<const VideoParams*>(&info->width), nullptr);
        }
        return 0;
    }
    static int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user) {
        auto* self = static_cast<LivePlayer*>(user);
        // Frames that arrive before a player exists are dropped.
        if (self->player_ != nullptr) HDMI_PLAYSDK_WriteFrame(self->player_, frame);
        return 0;
    }
    static void OnClosed(NetSession*, StreamSession*, void* user) {
        auto* self = static_cast<LivePlayer*>(user);
        // Closing under the lock means `Shown` sees either the open player or null, and returns 0
        // after close.
        std::lock_guard<std::mutex> guard(self->lock_);
        HDMI_PLAYSDK_ClosePlayer(self->player_);
        self->player_ = nullptr;
    }

    void* window_;
    NetSession* session_ = nullptr;
    StreamSession* stream_ = nullptr;
    std::mutex lock_;
    PlayerObject* player_ = nullptr;
};

// Polls every 5 ms and returns false once `limit` has passed without reaching `count`.
bool WaitForShown(LivePlayer& live, uint64_t count, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (live.Shown() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double FfmpegCpuPerFrame(const TestStream& stream) {
    // Decodes the file with one thread and discards the output. The child CPU that `getrusage`
    // gains over the run is its cost, which is then divided by the unit count. A failed run gives
    // 0, which makes the ratio 0.
    std::string command = "ffmpeg -nostdin -loglevel error -threads 1 -f h264 -i " + stream.path + " -f null -";
    double before = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return 0;
    return (CpuSeconds(RUSAGE_CHILDREN) - before) / static_cast<double>(stream.units.size());
}

// Arguments: picture width and height, window width and height, and 1 for
// the grain content (see TestContent).
void BM_PipelineCpuPerFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const TestStream& stream = Stream(width, height, state.range(4) != 0 ? TestContent::Grain : TestContent::Synthetic);
    if (stream.units.empty() || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs ffmpeg and an X display");
        return;
    }
    const double ffmpeg = FfmpegCpuPerFrame(stream);
    LocalStreamSender sender(stream.units, width, height, 50);  // twice real time: the pipeline has room
    BenchWindow window(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    double perFrame = 0;
    for (auto _ : state) {
        LivePlayer live(sender.port(), window.Handle());
        // Waiting for 25 pictures first keeps connection set-up and the wait for the first key
        // frame out of the measurement.
        if (!WaitForShown(live, 25, 20s)) {
            state.SkipWithError("no pictures");
            return;
        }
        uint64_t first = live.Shown();
        double cpu = CpuSeconds(RUSAGE_SELF);
        auto threadsBefore = CpuByThreadName();
        // The wait's result is not checked; `frames` is whatever showed within the limit. At the
        // sender's 50 fps, 500 frames take about 10 s.
        WaitForShown(live, first + kFrames, 60s);
        const double frames = static_cast<double>(live.Shown() - first);
        // Whole-process CPU, covering receiving, decoding and drawing on every thread, divided by
        // pictures shown.
        perFrame = (CpuSeconds(RUSAGE_SELF) - cpu) / frames;
        for (const auto& [name, seconds] : CpuByThreadName()) {
            // A thread started during the measurement has no earlier entry, so `operator[]` gives
            // 0 and all its CPU counts.
            state.counters["ms_per_frame_" + name] = (seconds - threadsBefore[name]) * 1e3 / frames;
        }
        state.SetIterationTime(perFrame);
    }
    state.counters["pipeline_ms_per_frame"] = perFrame * 1e3;
    state.counters["ffmpeg_ms_per_frame"] = ffmpeg * 1e3;
    state.counters["ratio"] = ffmpeg > 0 ? perFrame / ffmpeg : 0;
}

void PipelineSizes(benchmark::internal::Benchmark* b) {
    // This makes 20 runs: 2 contents × 2 picture sizes × 5 windows.
    b->ArgNames({"pw", "ph", "ww", "wh", "grain"});
    const int pictures[][2] = {{1280, 720}, {1920, 1080}};
    // The picture's own size is {0, 0}.
    const int windows[][2] = {{839, 472}, {1917, 1079}, {1000, 560}, {0, 0}, {480, 270}};
    for (const int grain : {0, 1}) {
        for (const auto& p : pictures) {
            for (const auto& w : windows) {
                // A {0, 0} window entry is replaced by the picture's own size.
                b->Args({p[0], p[1], w[0] == 0 ? p[0] : w[0], w[0] == 0 ? p[1] : w[1], grain});
            }
        }
    }
}

// Arguments: the two windows' width and height.
void BM_MemoryPerPlayer(benchmark::State& state) {
    if (Stream().units.empty() || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs ffmpeg and an X display");
        return;
    }
    // Separate senders give each player a stream of its own.
    LocalStreamSender first(Stream().units, kWidth, kHeight, 25);
    LocalStreamSender second(Stream().units, kWidth, kHeight, 25);
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // Both windows exist before the first reading, so their memory is not counted in the
    // difference.
    BenchWindow windowA(width, height), windowB(width, height);
    double added = 0;
    for (auto _ : state) {
        LivePlayer a(first.port(), windowA.Handle());
        WaitForShown(a, 50, 20s);
        // Memory is sampled while the first player is running, so the difference after the second
        // starts is the cost of one added player.
        double before = ResidentMiB();
        LivePlayer b(second.port(), windowB.Handle());
        WaitForShown(b, 50, 20s);
        added = ResidentMiB() - before;
        // The time is a fixed 1 s; the result is carried by the counter.
        state.SetIterationTime(1);
    }
    state.counters["MiB_added_by_one_player"] = added;
}

void BM_StreamsAtFullRate(benchmark::State& state) {
    if (Stream().units.empty() || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs ffmpeg and an X display");
        return;
    }
    int best = 0;
    for (auto _ : state) {
        // Each round builds fresh senders, windows and players for `count` streams. The first
        // round in which any stream falls short ends the search, and `best` keeps the last count
        // that passed.
        for (int count = 1; count <= 16; ++count) {
            std::vector<std::unique_ptr<LocalStreamSender>> senders;
            for (int i = 0; i < count; ++i) {
                senders.push_back(std::make_unique<LocalStreamSender>(Stream().units, kWidth, kHeight, 25));
            }
            std::vector<std::unique_ptr<BenchWindow>> windows;
            std::vector<std::unique_ptr<LivePlayer>> players;
            for (int i = 0; i < count; ++i) {
                windows.push_back(std::make_unique<BenchWindow>(480, 270));
                players.push_back(
                    std::make_unique<LivePlayer>(senders[static_cast<size_t>(i)]->port(), windows.back()->Handle()));
            }
            std::this_thread::sleep_for(3s);  // connect, first key frame
            std::vector<uint64_t> start;
            for (auto& p : players) start.push_back(p->Shown());
            std::this_thread::sleep_for(4s);
            bool allFull = true;
            for (size_t i = 0; i < players.size(); ++i) {
                // Rate over 4 s; 24 fps means at least 96 of the 100 pictures a 25 fps stream
                // would show.
                double fps = static_cast<double>(players[i]->Shown() - start[i]) / 4.0;
                allFull = allFull && fps >= 24.0;
            }
            // Players stop before their windows and senders are destroyed at the end of the round.
            players.clear();
            if (!allFull) break;
            best = count;
        }
        state.SetIterationTime(1);
    }
    state.counters["streams_at_25fps"] = best;
}

// Each benchmark runs one iteration and reports manual times.
BENCHMARK(BM_PipelineCpuPerFrame)->Apply(PipelineSizes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPerPlayer)
    ->ArgNames({"ww", "wh"})
    ->Args({960, 540})
    ->Args({1917, 1079})
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_StreamsAtFullRate)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace zevrin::bench

BENCHMARK_MAIN();
