// CPU time per frame of the decode worker on a 1080p25 H.264 stream of 500
// frames, beside `ffmpeg -threads 1 -f h264 -i same.h264 -f null -` run on the
// same file in the same iteration. Counters: both figures and their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "player/frame_store.h"
#include "player/media_decoder.h"

extern char** environ;

namespace zevrin {
namespace {

constexpr int kFrames = 500;
// The writer keeps at most this many frames ahead of the pictures, like a
// live stream at a rate the decoder can follow.
constexpr int kFramesAhead = 25;

std::string StreamPath() {
    const auto dir = std::filesystem::temp_directory_path() / "zevrin-bench-decode";
    std::filesystem::create_directories(dir);
    const auto path = dir / "1080p25-500.h264";
    if (!std::filesystem::exists(path)) {
        const auto partial = path.string() + ".part";
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
            "-frames:v 500 -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 -f h264 " +
            partial;
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the stream");
        std::filesystem::rename(partial, path);
    }
    return path.string();
}

struct AccessUnit {
    std::vector<uint8_t> bytes;
    bool key;
};

// Splits an Annex B H.264 stream at the first slice of each picture (and the
// parameter sets and SEI in front of it).
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& s) {
    std::vector<AccessUnit> units;
    size_t start = 0;
    bool hasPicture = false, key = false;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (!(s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)) continue;
        const size_t codeStart = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
        const int type = s[i + 3] & 0x1f;
        const bool picture = type >= 1 && type <= 5;
        const bool opens = (type >= 6 && type <= 9) || (picture && (s[i + 4] & 0x80));
        if (hasPicture && opens) {
            units.push_back({{s.begin() + start, s.begin() + codeStart}, key});
            start = codeStart;
            hasPicture = key = false;
        }
        hasPicture = hasPicture || picture;
        key = key || type == 5;
        i += 2;
    }
    if (hasPicture) units.push_back({{s.begin() + start, s.end()}, key});
    return units;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one ffmpeg run over the stream.
double FfmpegCpuSeconds(const std::string& path) {
    const char* argv[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",    "-f",
                          "h264",   "-i",       path.c_str(),   "-f",        "null",  "-",        nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the pictures; the writer waits on it without polling, so that its
// waiting costs no CPU time of its own.
struct PictureCounter {
    std::mutex lock;
    std::condition_variable changed;
    int pictures = 0;

    static int Sink(const DecodedPicture*, void* self) {
        auto* counter = static_cast<PictureCounter*>(self);
        {
            std::lock_guard guard(counter->lock);
            ++counter->pictures;
        }
        counter->changed.notify_one();
        return 0;
    }
    bool WaitUntilAtLeast(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(600), [&] { return pictures >= count; });
    }
};

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
    return used.tv_sec + used.tv_nsec / 1e9;
}

struct WorkerRun {
    int pictures = -1;
    double workerCpu = -1;  // the decode worker thread alone
};

// One pass of the stream through a store, the worker and the H.264 decoder.
WorkerRun RunWorker(const std::vector<AccessUnit>& units) {
    WorkerRun run;
    auto store = FrameStore::Create();
    DecoderPair decoders;
    PictureCounter counter;
    if (!store || CreateVideoDecoder(&decoders, 0, 1920, 1080, &PictureCounter::Sink, &counter) != 1) return run;
    std::atomic<uint32_t> running{1};
    std::thread worker(DecodeWorker, DecodeWorkerContext{&running, store.get(), &decoders});
    const int total = static_cast<int>(units.size());
    bool finished = true;
    for (int i = 0; i < total && finished; ++i) {
        // After the key frame the writer waits for the first picture: a
        // reader that comes late does not start at a key frame that old.
        finished = counter.WaitUntilAtLeast(i == 0 ? 0 : std::max(1, i - kFramesAhead + 1));
        const FrameInfo frame{units[i].key ? FRAME_TYPE_KEY : 2, static_cast<int32_t>(units[i].bytes.size()), 0, 0,
                              units[i].bytes.data()};
        store->Write(&frame);
    }
    if (finished && counter.WaitUntilAtLeast(total)) run.workerCpu = ThreadCpuSeconds(worker);
    running = 0;
    worker.join();
    std::lock_guard guard(counter.lock);
    run.pictures = counter.pictures;
    return run;
}

void BM_DecodeWorker1080p25VersusFfmpeg(benchmark::State& state) {
    const std::string path = StreamPath();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto units = SplitAccessUnits(stream);
    if (units.size() != kFrames) {
        state.SkipWithError("the stream does not split into 500 frames");
        return;
    }
    double workerTotal = 0, processTotal = 0, ffmpegTotal = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        const WorkerRun run = RunWorker(units);
        const double processCpu = ProcessCpuSeconds() - before;
        const double ffmpegCpu = FfmpegCpuSeconds(path);
        if (run.pictures != kFrames || run.workerCpu < 0 || ffmpegCpu < 0) {
            state.SkipWithError("a decode did not finish");
            return;
        }
        state.SetIterationTime(run.workerCpu);
        workerTotal += run.workerCpu;
        processTotal += processCpu;
        ffmpegTotal += ffmpegCpu;
    }
    const double frames = static_cast<double>(kFrames) * state.iterations();
    state.counters["worker_ms_per_frame"] = workerTotal * 1e3 / frames;
    state.counters["process_ms_per_frame"] = processTotal * 1e3 / frames;  // writer and set-up included
    state.counters["ffmpeg_ms_per_frame"] = ffmpegTotal * 1e3 / frames;
    state.counters["worker_to_ffmpeg"] = workerTotal / ffmpegTotal;
    state.counters["process_to_ffmpeg"] = processTotal / ffmpegTotal;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// Manual time = the decode worker thread's CPU time for the 500 frames.
BENCHMARK(BM_DecodeWorker1080p25VersusFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zevrin

BENCHMARK_MAIN();
