// CPU time per picture drawn by the video renderer: conversion and scaling to
// a 1000x560 rectangle plus the put, against the X server in DISPLAY (Xvfb).
// The server's own work is in another process and not counted in CPU time.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "player/video_renderer.h"
#include "render_test_picture.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRectWidth = 1000;
constexpr int kRectHeight = 560;

// A mapped 1000x560 window on its own connection, for the renderer to draw into.
class BenchWindow {
public:
    BenchWindow() {
        // A server without -noreset turns connections away while it resets
        // after its last client left.
        for (int attempt = 0;; ++attempt) {
            connection_ = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(connection_)) break;
            if (attempt == 100) return;
            xcb_disconnect(connection_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kRectWidth, kRectHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~BenchWindow() { xcb_disconnect(connection_); }
    bool Usable() const { return window_ != 0; }
    void* Handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

void BM_DrawPicture(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool sharedMemory = state.range(2) != 0;
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    BenchWindow window;
    if (!window.Usable()) {
        state.SkipWithError("no X server");
        return;
    }
    auto renderer = zevrin::VideoRenderer::Create(window.Handle(), width, height, sharedMemory);
    if (!renderer || renderer->UsesSharedMemory() != sharedMemory) {
        state.SkipWithError("no renderer of that kind");
        return;
    }
    renderer->SetStretchMode(1);  // the whole 1000x560 window
    zevrin::test::QuadrantPicture picture(width, height, AV_PIX_FMT_YUV420P);
    int64_t dropped = 0;
    for (auto _ : state) {
        if (!renderer->Draw(picture.Picture())) ++dropped;
    }
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPicture)
    ->ArgNames({"w", "h", "shm"})
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond);

// The conversion alone, for the share of the drawing it takes.
void BM_ConvertOnly(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    zevrin::test::QuadrantPicture source(width, height, AV_PIX_FMT_YUV420P);
    const zevrin::DecodedPicture& p = source.Picture();
    const int stride = kRectWidth * 4;
    std::unique_ptr<uint8_t, decltype(&av_free)> pixels(static_cast<uint8_t*>(av_malloc(stride * kRectHeight)),
                                                        &av_free);
    SwsContext* scaler = nullptr;
    for (auto _ : state) {
        scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_YUV420P, kRectWidth, kRectHeight,
                                      AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const uint8_t* planes[4] = {p.planes[0].data, p.planes[1].data, p.planes[2].data, nullptr};
        const int strides[4] = {p.planes[0].stride, p.planes[1].stride, p.planes[2].stride, 0};
        uint8_t* destination[4] = {pixels.get(), nullptr, nullptr, nullptr};
        const int destinationStrides[4] = {stride, 0, 0, 0};
        sws_scale(scaler, planes, strides, 0, height, destination, destinationStrides);
        benchmark::DoNotOptimize(pixels.get());
    }
    sws_freeContext(scaler);
}
BENCHMARK(BM_ConvertOnly)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
