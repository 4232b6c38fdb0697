// CPU time per picture drawn by the video renderer (conversion, scaling and
// the put) into windows of the sizes real views have, against the X server in
// DISPLAY (Xvfb). The server's own work is in another process and not counted.
// Counter x_decode: the drawing's CPU time over the single-threaded decode
// time of a picture of that size (the pipeline benchmark's stream, decoded
// in this process): the share drawing adds to decoding. x_decode_grain: the
// same against the same stream under camera-like grain (decode_grain_ms),
// which decodes slower at the same bit rate.
#include <benchmark/benchmark.h>

#include <time.h>
#include <xcb/xcb.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "bench_window.h"
#include "h264_decoder.h"
#include "local_stream_sender.h"
#include "player/video_renderer.h"
#include "render_sizes.h"
#include "render_test_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace zevrin::bench {
namespace {

double ThreadCpuSeconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// CPU ms per frame that one single-threaded H.264 decode of the pipeline
// benchmark's stream at this size takes; 0 when it cannot be made.
double DecodeMsPerFrame(int width, int height, TestContent content) {
    static std::map<std::tuple<int, int, TestContent>, double> known;
    const auto key = std::make_tuple(width, height, content);
    if (auto it = known.find(key); it != known.end()) return it->second;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zevrin-render-bench-" + std::to_string(getpid()) + ".h264"))
            .string();
    const auto units = EncodeTestStream(path, width, height, 250, 4000, 50, content);
    std::filesystem::remove(path);
    double result = 0;
    H264Decoder decoder;
    if (!units.empty() && decoder.Open()) {
        AVCodecContext* const context = decoder.context.get();
        AVPacket* const packet = decoder.packet.get();
        AVFrame* const frame = decoder.frame.get();
        int pictures = 0;
        const double begin = ThreadCpuSeconds();
        for (const AccessUnit& unit : units) {
            AccessUnit padded(unit);
            padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packet->data = padded.data();
            packet->size = static_cast<int>(unit.size());
            if (avcodec_send_packet(context, packet) < 0) continue;
            while (avcodec_receive_frame(context, frame) == 0) ++pictures;
        }
        if (pictures > 0) result = (ThreadCpuSeconds() - begin) * 1e3 / pictures;
    }
    known[key] = result;
    return result;
}

void DrawPictures(benchmark::State& state, bool sharedMemory) {
    const int pictureWidth = static_cast<int>(state.range(0));
    const int pictureHeight = static_cast<int>(state.range(1));
    const int windowWidth = static_cast<int>(state.range(2));
    const int windowHeight = static_cast<int>(state.range(3));
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    const double decodeMs = DecodeMsPerFrame(pictureWidth, pictureHeight, TestContent::Synthetic);
    const double grainDecodeMs = DecodeMsPerFrame(pictureWidth, pictureHeight, TestContent::Grain);
    BenchWindow window(windowWidth, windowHeight);
    if (!window.Usable()) {
        state.SkipWithError("no X server");
        return;
    }
    auto renderer = VideoRenderer::Create(window.Handle(), pictureWidth, pictureHeight, sharedMemory);
    if (!renderer || renderer->UsesSharedMemory() != sharedMemory) {
        state.SkipWithError("no renderer of that kind");
        return;
    }
    renderer->SetStretchMode(1);  // the whole window
    test::QuadrantPicture picture(pictureWidth, pictureHeight, AV_PIX_FMT_YUV420P);
    int64_t dropped = 0;
    const double begin = ThreadCpuSeconds();
    for (auto _ : state) {
        if (!renderer->Draw(picture.Picture())) ++dropped;
    }
    const double drawMs = (ThreadCpuSeconds() - begin) * 1e3 / static_cast<double>(state.iterations());
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["decode_ms"] = decodeMs;
    state.counters["x_decode"] = decodeMs > 0 ? drawMs / decodeMs : 0;
    state.counters["decode_grain_ms"] = grainDecodeMs;
    state.counters["x_decode_grain"] = grainDecodeMs > 0 ? drawMs / grainDecodeMs : 0;
}

void BM_DrawPicture(benchmark::State& state) { DrawPictures(state, true); }
void BM_DrawPicturePlainPut(benchmark::State& state) { DrawPictures(state, false); }

BENCHMARK(BM_DrawPicture)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPicturePlainPut)
    ->ArgNames({"pw", "ph", "ww", "wh"})
    ->Args({1920, 1080, 1000, 560})
    ->Args({1280, 720, 839, 472})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zevrin::bench

BENCHMARK_MAIN();
