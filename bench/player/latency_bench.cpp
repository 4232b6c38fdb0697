// Display latency of the player: frames written with HDMI_PLAYSDK_WriteFrame
// at the stream's pace (25 fps), each picture carrying its frame number as a
// row of ten black or white blocks; a probe thread reads that row back from
// the X server every kProbePeriod and notes when each number first shows.
// Latency = time the number shows - time its frame was written. Printed
// beside the single-threaded decode time of the same frames, measured in the
// same run. Arguments: picture width and height, window width and height.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "h264_decoder.h"
#include "local_stream_sender.h"
#include "player/xcb_owners.h"
#include "zevrin/playsdk.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zevrin::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Ten bits count frames 0 to 1023, which covers the 650 frames written (50 warm-up plus 600
// measured), so every frame number can be told apart on screen.
constexpr int kBits = 10;
constexpr int kWarmUpFrames = 50;
constexpr int kMeasuredFrames = 600;
// 40 ms is one frame at 25 fps; the writer loop uses it to space its writes.
constexpr auto kFramePeriod = 40ms;
// A number is noted at most one probe period after it appears, plus the time of one image read,
// which bounds the error added to each latency.
constexpr auto kProbePeriod = 250us;

// `frames` frames of a moving test picture at 25 fps with the frame number in
// kBits blocks of `block` pixels along the top left (white = 1, lowest bit
// first), encoded like the pipeline benchmark's streams.
std::vector<AccessUnit> EncodeNumberedStream(int width, int height, int frames, int block) {
    // The black box first fills the whole row, so a bit whose white box is off reads black
    // whatever the test picture has beneath it.
    std::string filters =
        "drawbox=x=0:y=0:w=" + std::to_string(block * kBits) + ":h=" + std::to_string(block) + ":color=black:t=fill";
    for (int bit = 0; bit < kBits; ++bit) {
        // Bit `bit` of frame index n is white when floor(n / 2^bit) is odd; for n = 6 that lights
        // bits 1 and 2. The backslash keeps the comma inside the enable expression from splitting
        // the filter chain.
        filters += ",drawbox=x=" + std::to_string(bit * block) + ":y=0:w=" + std::to_string(block) +
                   ":h=" + std::to_string(block) + ":color=white:t=fill:enable=mod(floor(n/" +
                   std::to_string(1 << bit) + ")\\,2)";
    }
    // The process id keeps two runs at once from sharing the file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zevrin-latency-" + std::to_string(getpid()) + ".h264")).string();
    // No B-frames (-bf 0), so each written unit should yield its own picture in write order; aud=1
    // puts an access unit delimiter before every frame, which the split below relies on.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=" + std::to_string(width) +
                                "x" + std::to_string(height) + ":r=25 -vf '" + filters + "' -frames:v " +
                                std::to_string(frames) +
                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 4000k -g 50 -bf 0"
                                " -x264-params aud=1 -f h264 " +
                                path;
    std::vector<AccessUnit> units;
    // On any ffmpeg failure the result is empty, and the caller then skips because the count is
    // not `total`.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        // Each match of the start code 00 00 00 01 followed by NAL type 9 (access unit delimiter)
        // ends the unit before it. The scan starts at 4 so the delimiter at offset 0 does not
        // close an empty unit, and `i + 4 < size` keeps bytes[i + 4] in range.
        for (size_t i = 4; i + 4 < bytes.size(); ++i) {
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 &&
                (bytes[i + 4] & 0x1f) == 9) {
                units.emplace_back(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(i));
                start = i;
            }
        }
        // The bytes from the last delimiter to the end form the final unit.
        if (start < bytes.size()) units.emplace_back(bytes.begin() + static_cast<long>(start), bytes.end());
    }
    std::filesystem::remove(path);
    return units;
}

// Sorts a copy and picks the rounded nearest rank: with 600 values, p = 0.5 gives index 300 and p
// = 0.99 gives index 593 (0.99 * 599 + 0.5 = 593.51, truncated). Empty input gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Counts only the calling thread's CPU time, so work on other threads of the process is left out.
double ThreadCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Both vectors get one entry per access unit that decoded into exactly one picture, so they have
// the same length and can be shorter than the stream.
struct DecodeTimes {
    std::vector<double> wallMs, cpuMs;
};

// Each access unit decoded alone, as the player's decoder does it.
DecodeTimes DecodeOnly(const std::vector<AccessUnit>& units) {
    DecodeTimes times;
    H264Decoder decoder;
    // If the decoder does not open, both vectors stay empty and their percentiles read 0.
    if (decoder.Open()) {
        AVCodecContext* const context = decoder.context.get();
        AVPacket* const packet = decoder.packet.get();
        AVFrame* const frame = decoder.frame.get();
        AccessUnit padded;
        for (const AccessUnit& unit : units) {
            // FFmpeg requires AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after packet data. The
            // copy provides them, while the packet size still counts only the unit itself.
            padded.assign(unit.begin(), unit.end());
            padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packet->data = padded.data();
            packet->size = static_cast<int>(unit.size());
            // Timing starts before the send, so it covers both feeding the packet and draining
            // every picture it produces.
            const auto wall = Clock::now();
            const double cpu = ThreadCpuSeconds();
            // A unit the decoder rejects adds no sample.
            if (avcodec_send_packet(context, packet) < 0) continue;
            int pictures = 0;
            while (avcodec_receive_frame(context, frame) == 0) ++pictures;
            // Units that give no picture or several pictures are left out, so each sample is the
            // cost of one picture.
            if (pictures == 1) {
                times.wallMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall).count());
                times.cpuMs.push_back((ThreadCpuSeconds() - cpu) * 1e3);
            }
        }
    }
    return times;
}

// A window to play into, and the number it shows read back.
class ProbedWindow : public BenchWindow {
public:
    using BenchWindow::BenchWindow;

    // The number shown, read at the centres of the blocks (window pixels);
    // -1 when it cannot be read.
    int Read(double blockWidth, double blockHeight) {
        // The row sampled runs through the middle of the block strip, in window pixels, and spans
        // the ten blocks.
        const int row = static_cast<int>(blockHeight / 2);
        const int span = static_cast<int>(blockWidth * kBits);
        // Asks for one row of all planes as a Z pixmap. The data is then read as 32-bit pixels
        // with red, green and blue in bits 16–23, 8–15 and 0–7.
        const XcbReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(Connection(),
                                xcb_get_image(Connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, Id(), 0,
                                              static_cast<int16_t>(row), static_cast<uint16_t>(span), 1, 0xffffffff),
                                nullptr));
        // A failed request yields -1, which the probe drops.
        if (image == nullptr) return -1;
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        const int count = xcb_get_image_data_length(image.get()) / 4;
        int value = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            // Samples the centre of each block, clamped to the last pixel returned. With a
            // 37.5-pixel block, bit 3 samples x = 131.
            const int x = std::min(count - 1, static_cast<int>((bit + 0.5) * blockWidth));
            const uint32_t p = pixels[x];
            // The three channels are averaged; anything brighter than mid grey counts as a set
            // bit.
            const int luma = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
            if (luma > 128) value |= 1 << bit;
        }
        return value;
    }
};

void BM_WriteToScreenLatency(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int windowWidth = static_cast<int>(state.range(2)), windowHeight = static_cast<int>(state.range(3));
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display");
        return;
    }
    // The block is one fifteenth of the picture height: 48 pixels at 720 and 72 at 1080. The ten
    // blocks are then 480 or 720 pixels wide, within the picture width.
    const int block = height / 15;
    const int total = kWarmUpFrames + kMeasuredFrames;
    const auto units = EncodeNumberedStream(width, height, total, block);
    // Unit i must be frame i, or the number read back would not match the write time it is paired
    // with.
    if (static_cast<int>(units.size()) != total) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    // Decoding runs before the window and the player exist, so it does not share the CPU with
    // them.
    const DecodeTimes decode = DecodeOnly(units);
    ProbedWindow window(windowWidth, windowHeight);
    if (!window.Usable()) {
        state.SkipWithError("needs a 24-bit X screen");
        return;
    }
    // The block size is scaled by the window-to-picture ratio, because the picture is shown at
    // window size. For a 1920x1080 picture in a 1000x560 window, 72 becomes 37.5 wide and about
    // 37.3 high.
    const double blockWidth = static_cast<double>(block) * windowWidth / width;
    const double blockHeight = static_cast<double>(block) * windowHeight / height;

    std::vector<double> latencies;
    int missed = 0;
    for (auto _ : state) {
        const VideoParams video{width, height, 0};
        PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(window.Handle(), &video, nullptr);
        if (player == nullptr) {
            state.SkipWithError("the player did not open");
            return;
        }
        // `seen` is written only by the probe thread and read here only after `probe.join()`. The
        // join makes those writes visible without locks.
        std::vector<Clock::time_point> written(static_cast<size_t>(total));
        std::vector<Clock::time_point> seen(static_cast<size_t>(total));
        std::vector<std::atomic<bool>> shown(static_cast<size_t>(total));
        std::atomic<bool> probing{true};
        std::thread probe([&] {
            int last = -1;
            auto next = Clock::now();
            while (probing) {
                const int value = window.Read(blockWidth, blockHeight);
                const auto now = Clock::now();
                // A time is taken only when the reading changes and the number has not been seen
                // before, so each frame keeps the moment it first appeared. Out-of-range readings
                // are ignored.
                if (value != last && value >= 0 && value < total && !shown[static_cast<size_t>(value)]) {
                    seen[static_cast<size_t>(value)] = now;
                    shown[static_cast<size_t>(value)] = true;
                }
                last = value;
                // The schedule advances in fixed steps. After a slow read it restarts from now
                // instead of firing a burst of catch-up reads.
                next += kProbePeriod;
                if (next < now) next = now;
                std::this_thread::sleep_until(next);
            }
        });
        // Write times follow a fixed 40 ms grid from this start, so a slow `WriteFrame` call does
        // not shift later frames.
        auto due = Clock::now();
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(due);
            const AccessUnit& unit = units[static_cast<size_t>(i)];
            const FrameInfo frame{IsKeyUnit(unit) ? FRAME_TYPE_KEY : 2, static_cast<int32_t>(unit.size()), 0, 0,
                                  unit.data()};
            // The write time is taken just before the call, so latency includes everything the
            // player does with the unit.
            written[static_cast<size_t>(i)] = Clock::now();
            HDMI_PLAYSDK_WriteFrame(player, &frame);
            due += kFramePeriod;
        }
        // The last frames get 200 ms to appear. A frame still not seen when probing stops counts
        // as missed.
        std::this_thread::sleep_for(200ms);
        probing = false;
        probe.join();
        // The player closes only after the probe has stopped reading the window.
        HDMI_PLAYSDK_ClosePlayer(player);
        // Warm-up frames count neither as latencies nor as misses.
        for (int i = kWarmUpFrames; i < total; ++i) {
            if (!shown[static_cast<size_t>(i)]) {
                ++missed;
                continue;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(seen[static_cast<size_t>(i)] -
                                                                          written[static_cast<size_t>(i)])
                                    .count());
        }
        // The reported time is the median latency in seconds. With one iteration, it covers all
        // measured frames.
        state.SetIterationTime(Percentile(latencies, 0.5) / 1e3);
    }
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["missed"] = missed;
    state.counters["p50_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["decode_p50_ms"] = Percentile(decode.wallMs, 0.5);
    state.counters["decode_cpu_p50_ms"] = Percentile(decode.cpuMs, 0.5);
    // This is a difference of two medians, not a median of per-frame differences.
    state.counters["p50_minus_decode_ms"] = Percentile(latencies, 0.5) - Percentile(decode.wallMs, 0.5);
}

BENCHMARK(BM_WriteToScreenLatency)
    ->ArgNames({"pw", "ph", "ww", "wh"})
    ->Args({1280, 720, 1280, 720})
    ->Args({1280, 720, 839, 472})
    ->Args({1920, 1080, 1920, 1080})
    ->Args({1920, 1080, 1000, 560})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zevrin::bench

BENCHMARK_MAIN();
