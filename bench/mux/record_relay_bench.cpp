// Record and relay, per frame of a 1080p25 H.264 + AAC device stream (made
// with the virtual device's encoders):
//   BM_Decode        libavcodec decoding the same pictures (one thread): the
//                    yardstick;
//   BM_Record/...    StreamMuxer writing a file, fed as the stream callbacks
//                    would, faster than real time;
//   BM_Relay/clients RtspRelay fed in real time with 0, 1 and 3 RTSP clients
//                    (ffmpeg processes, so their work is not counted);
//   BM_RelayLatency  from the frame callback to the RTSP client's packet that
//                    completes the picture (libavformat over TCP, in-process,
//                    its frame parser off), p50 and p99.
// CPU counts every thread of this process (the muxer's writer, GStreamer's
// streaming threads). Counters: cpu_us_per_frame (per picture, the audio of
// its 40 ms included) and for the relay the latency percentiles.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ffmpeg_format_owners.h"
#include "mux/stream_muxer.h"
#include "relay/rtsp_relay.h"
#include "test_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Passed to posix_spawnp, so the ffmpeg clients inherit this process's environment.
extern char** environ;

namespace zevrin {
namespace {

using Clock = std::chrono::steady_clock;
// Four seconds at 25 fps gives 100 pictures per stream pass.
constexpr double kSeconds = 4.0;

// Counts CPU time of every thread in the process, which is why the figures include the muxer's and
// GStreamer's threads.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One encoded stream is cached per audio codec. std::map nodes do not move on a later emplace, so
// the returned references stay valid across calls. The first call for a codec encodes while
// holding the mutex.
const test::TestStream& Stream(int audioCodec) {
    static std::mutex mutex;
    static std::map<int, test::TestStream> streams;
    std::lock_guard lock(mutex);
    auto it = streams.find(audioCodec);
    if (it != streams.end()) return it->second;
    test::StreamSettings s;
    s.width = 1920;
    s.height = 1080;
    s.keygop = 50;
    s.kbitPerSecond = 4096;  // the device's default
    s.audioCodec = audioCodec;
    s.sampleRate = 48000;
    s.channels = 2;
    std::string error;
    test::TestStream stream = test::EncodeStream(s, kSeconds, 1'700'000'000'000, false, error);
    if (stream.frames.empty()) throw std::runtime_error("cannot encode the stream: " + error);
    return streams.emplace(audioCodec, std::move(stream)).first->second;
}

void BM_Decode(benchmark::State& state) {
    const test::TestStream& stream = Stream(2);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    const AvPacketPtr packetOwner(av_packet_alloc());
    const AvFramePtr frameOwner(av_frame_alloc());
    AVPacket* const packet = packetOwner.get();
    AVFrame* const frame = frameOwner.get();
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& f : stream.frames) {
        if (f.type == FRAME_TYPE_AUDIO) continue;
        // Only the pictures are copied, once and outside the timed loop.
        padded.push_back(f.data);
        // libavcodec requires zeroed padding past the end of its input; packet->size below still
        // gives the unpadded length.
        padded.back().resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // A fresh context each iteration, so each pass decodes from the key frame onwards with no
        // state left over.
        const AvCodecContextPtr context(avcodec_alloc_context3(codec));
        AVCodecContext* const c = context.get();
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        // Measured after avcodec_open2, so setting up the codec is not counted.
        const double before = ProcessCpuSeconds();
        for (auto& bytes : padded) {
            packet->data = bytes.data();
            packet->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            avcodec_send_packet(c, packet);
            while (avcodec_receive_frame(c, frame) == 0) {
                ++frames;
                av_frame_unref(frame);
            }
        }
        // A null packet drains the pictures the decoder still holds.
        avcodec_send_packet(c, nullptr);
        while (avcodec_receive_frame(c, frame) == 0) {
            ++frames;
            av_frame_unref(frame);
        }
        cpu += ProcessCpuSeconds() - before;
    }
    // Clamping to 1 keeps the division defined when nothing was decoded.
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / static_cast<double>(std::max<int64_t>(frames, 1));
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Each iteration writes a new muxer's output to the same path in a per-process temp directory,
// which is removed at the end.
void BM_Record(benchmark::State& state, const char* suffix, int audioCodec) {
    const test::TestStream& stream = Stream(audioCodec);
    const auto dir = std::filesystem::temp_directory_path() / ("zevrin-bench-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        StreamMuxerOptions options;
        options.target = (dir / (std::string("bench") + suffix)).string();
        StreamMuxer muxer(options);
        std::string error;
        const double before = ProcessCpuSeconds();
        // The calls follow the order the stream callbacks would make: stream info at start, the
        // started event, every frame, then stop.
        if (!muxer.start(&stream.info, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        muxer.onEvent(NETSDK_EVENT_STREAM_STARTED);
        for (const auto& f : stream.frames) {
            const FrameInfo info = f.info();
            muxer.onFrame(info);
        }
        muxer.stop();
        cpu += ProcessCpuSeconds() - before;
        // Divides by the pictures the muxer reports, so the audio frames fed in are not counted as
        // frames.
        frames += static_cast<int64_t>(muxer.status().videoFrames);
    }
    std::filesystem::remove_all(dir);
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / static_cast<double>(std::max<int64_t>(frames, 1));
    state.SetItemsProcessed(frames);
}
BENCHMARK_CAPTURE(BM_Record, mp4_aac, ".mp4", 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Record, mkv_aac, ".mkv", 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Record, ts_aac, ".ts", 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Record, mkv_g711, ".mkv", 0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_Record, mp4_g711_to_aac, ".mp4", 0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Feeds the stream to the relay in real time, looping with continuing
// timestamps, until stopped; remembers when each picture was handed over.
class PacedFeeder {
public:
    PacedFeeder(RtspRelay& relay, const test::TestStream& stream) : relay_(relay), stream_(stream) {
        // The relay gets the started event and the stream info before the thread delivers its
        // first frame.
        relay_.onEvent(NETSDK_EVENT_STREAM_STARTED);
        relay_.onStreamInfo(stream_.info);
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is checked before each frame, so the join can wait out at most one sleep, about one
    // frame interval.
    ~PacedFeeder() {
        stop_ = true;
        thread_.join();
    }
    int64_t picturesFed() const { return pictures_.load(); }
    // When the picture whose last bytes are `tail` was handed over.
    bool fedAt(const std::string& tail, Clock::time_point& at) {
        std::lock_guard lock(mutex_);
        auto it = fed_.find(tail);
        if (it == fed_.end()) return false;
        at = it->second;
        return true;
    }

    static constexpr int kTail = 16;
    static std::string Tail(const uint8_t* data, size_t size) {
        // Frames shorter than kTail use all of their bytes as the key.
        const size_t n = std::min<size_t>(size, kTail);
        return std::string(reinterpret_cast<const char*>(data + size - n), n);
    }

private:
    void run() {
        const uint64_t first = stream_.frames.front().timestamp;
        // The extra 20 ms puts the next loop's first frame just after the last one. For example,
        // frames from 0 to 3980 ms give a span of 4000, so the second loop's first frame is due at
        // 4000 ms.
        const uint64_t span = stream_.frames.back().timestamp - first + 20;
        const auto start = Clock::now();
        for (uint64_t loop = 0; !stop_; ++loop) {
            for (const auto& f : stream_.frames) {
                if (stop_) return;
                const uint64_t ms = f.timestamp - first + loop * span;
                // Sleeping to an absolute point from a fixed start keeps a late frame from
                // delaying every frame after it.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
                FrameInfo info = f.info();
                // The rewritten timestamp keeps rising across loops, so the relay never sees time
                // go backwards.
                const uint64_t ts = first + ms;
                info.timestampLow = static_cast<uint32_t>(ts);
                info.timestampHigh = static_cast<uint32_t>(ts >> 32);
                if (f.type != FRAME_TYPE_AUDIO) {
                    std::lock_guard lock(mutex_);
                    // Recorded just before onFrame, so the latency includes the whole hand-over. A
                    // repeated tail, as each loop brings, overwrites the older time.
                    fed_[Tail(f.data.data(), f.data.size())] = Clock::now();
                }
                relay_.onFrame(info);
                if (f.type != FRAME_TYPE_AUDIO) ++pictures_;
            }
        }
    }

    RtspRelay& relay_;
    const test::TestStream& stream_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> pictures_{0};
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> fed_;
    std::thread thread_;
};

// A relay on a free port, fed in real time and serving.
class FedRelay {
public:
    explicit FedRelay(const test::TestStream& stream) : relay_(Options()) {
        // If start fails, the feeder is never made, so ok() is false and the destructor only stops
        // the relay.
        if (!relay_.start(error_)) return;
        feeder_ = std::make_unique<PacedFeeder>(relay_, stream);
        while (!relay_.status().serving) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FedRelay() {
        // The feeder goes first, so its thread has stopped calling onFrame before the relay stops.
        feeder_.reset();
        relay_.stop();
    }
    bool ok() const { return feeder_ != nullptr; }
    const std::string& error() const { return error_; }
    RtspRelay& relay() { return relay_; }
    PacedFeeder& feeder() { return *feeder_; }

private:
    static RtspRelayOptions Options() {
        RtspRelayOptions options;
        options.port = 0;
        return options;
    }
    RtspRelay relay_;
    std::unique_ptr<PacedFeeder> feeder_;
    std::string error_;
};

// A fed relay, or null when it could not start (the benchmark is skipped).
std::unique_ptr<FedRelay> StartFedRelay(benchmark::State& state) {
    auto fed = std::make_unique<FedRelay>(Stream(2));
    if (fed->ok()) return fed;
    state.SkipWithError(fed->error().c_str());
    return nullptr;
}

// posix_spawnp takes non-const char*, so the words are copied to get writable buffers. The result
// is -1 when the spawn fails, and the cleanup loop skips such entries.
pid_t Spawn(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (auto& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Argument: the number of RTSP clients (ffmpeg processes over TCP).
void BM_Relay(benchmark::State& state) {
    auto fed = StartFedRelay(state);
    if (!fed) return;
    RtspRelay& relay = fed->relay();
    PacedFeeder& feeder = fed->feeder();
    const int wanted = static_cast<int>(state.range(0));
    std::vector<pid_t> clients;
    for (int i = 0; i < wanted; ++i) {
        clients.push_back(Spawn({"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", relay.url(), "-c",
                                 "copy", "-f", "null", "-"}));
    }
    // Past the clients' set-up and their first key frame.
    while (relay.status().clients < wanted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Three more seconds let each client pass set-up and reach a key frame before anything is
    // measured.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        const int64_t fedBefore = feeder.picturesFed();
        // Each iteration is 4 s of wall time, about 100 pictures. For example, 0.2 s of CPU in
        // that time gives 2000 cpu_us_per_frame.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        cpu += ProcessCpuSeconds() - before;
        frames += feeder.picturesFed() - fedBefore;
    }
    // Each client is sent SIGTERM and then reaped, so none is left behind after the run.
    for (pid_t client : clients) {
        if (client <= 0) continue;
        kill(client, SIGTERM);
        waitpid(client, nullptr, 0);
    }
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / static_cast<double>(std::max<int64_t>(frames, 1));
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Relay)
    ->ArgName("clients")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

// A single iteration opens the relay's URL as an in-process RTSP client over TCP and matches the
// video packets it receives to the times the feeder handed them over.
void BM_RelayLatency(benchmark::State& state) {
    auto running = StartFedRelay(state);
    if (!running) return;
    RtspRelay& relay = running->relay();
    PacedFeeder& feeder = running->feeder();
    std::vector<double> latencies;
    for (auto _ : state) {
        AVFormatContext* opened = nullptr;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "rtsp_transport", "tcp", 0);
        // Packets as they leave the depacketizer: FFmpeg's frame parser would
        // hold each picture until the next one begins.
        av_dict_set(&opts, "fflags", "+noparse+nofillin", 0);
        const int rc = avformat_open_input(&opened, relay.url().c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            state.SkipWithError("the RTSP client could not open the stream");
            break;
        }
        const AvInputPtr input(opened);
        AVFormatContext* const fc = input.get();
        const AvPacketPtr packetOwner(av_packet_alloc());
        AVPacket* const packet = packetOwner.get();
        // A 10 s read window at 25 fps gives roughly 250 matched pictures.
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end && av_read_frame(fc, packet) >= 0) {
            const auto arrived = Clock::now();
            const bool video = fc->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            Clock::time_point sent;
            // The packet that ends a picture ends with the picture's last bytes.
            if (video && packet->size >= PacedFeeder::kTail &&
                feeder.fedAt(PacedFeeder::Tail(packet->data, static_cast<size_t>(packet->size)), sent)) {
                // The time from the feeder's hand-over to the packet's arrival, in microseconds.
                latencies.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
            }
            av_packet_unref(packet);
        }
    }
    // If no packet matched, no counters are reported.
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["pictures"] = static_cast<double>(latencies.size());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    // The index is clamped to the last element. For example, 250 latencies give index 247 for p99
    // and 125 for p50.
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["max_us"] = latencies.back();
}
BENCHMARK(BM_RelayLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zevrin

BENCHMARK_MAIN();
