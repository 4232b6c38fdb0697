// The ways a decoded 4:2:0 picture can become the window's pixels, side by
// side on the same pictures and rectangles (thread CPU time per picture):
//   swscale               libswscale's fast bilinear scaler straight into the
//                         rectangle's size (64-byte aligned rows)
//   swscale_aligned       the same into a width rounded up to 16 pixels, of
//                         which only the visible part would be put: the picture
//                         comes out up to 15 columns wider than the rectangle
//   libyuv_scale_first    libyuv: the three planes scaled bilinearly to the
//                         rectangle, then converted to 32-bit pixels
//   libyuv_convert_first  libyuv: converted at the picture's size, then the
//                         32-bit pixels scaled bilinearly
//   row_scaler            the renderer's row scaler: each row converted by
//                         libyuv just before it is scaled, AVX2 column groups,
//                         streaming stores (skipped where it does not serve)
//   xrender               the X server scales: converted at the picture's size
//                         (libyuv), put into a pixmap, composited into the
//                         window with a bilinear RENDER transform; the server's
//                         own CPU per picture is the counter server_ms
#include <benchmark/benchmark.h>

#include <libyuv.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#ifdef ZEVRIN_BENCH_HAVE_XCB_RENDER
#include <xcb/render.h>
#include <xcb/shm.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/ffmpeg_memory_owner.h"
#include "common/ffmpeg_scale_owners.h"
#include "player/argb_row_scaler.h"
#include "render_sizes.h"
#include "render_test_picture.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zevrin::bench {
namespace {

// Every row of a Pixels buffer starts on a multiple of this many bytes.
constexpr int kRowAlignment = 64;

// Rounds a row of 4-byte pixels up to the alignment: a width of 839 is 3356 bytes, (3356 + 63) /
// 64 * 64 = 3392, so 36 bytes of padding per row.
int AlignedStride(int width) { return (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

// A 32-bit pixel buffer of `height` rows `stride` bytes apart; `memory` owns the av_malloc block
// and `data` is the same address, handed to the scaling libraries.
struct Pixels {
    Pixels(int width, int height)
        : stride(AlignedStride(width)), memory(static_cast<uint8_t*>(av_malloc(stride * height))), data(memory.get()) {}
    int stride;
    AvMemoryPtr<uint8_t> memory;
    uint8_t* data;
};

// The four benchmark arguments in the order AddRenderSizes gives them: picture width and height,
// then the rectangle's width and height.
struct Sizes {
    int pictureWidth, pictureHeight, width, height;
    explicit Sizes(const benchmark::State& state)
        : pictureWidth(static_cast<int>(state.range(0))),
          pictureHeight(static_cast<int>(state.range(1))),
          width(static_cast<int>(state.range(2))),
          height(static_cast<int>(state.range(3))) {}
};

// The scaler is built once, outside the timed loop, so only the per-picture scale and conversion
// is measured. `scaledWidth` may be wider than the rectangle, while the height is always the
// rectangle's. BGR0 writes four bytes per pixel in the same memory order as libyuv's ARGB.
void SwscaleInto(benchmark::State& state, int scaledWidth) {
    const Sizes s(state);
    test::QuadrantPicture source(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P);
    const DecodedPicture& p = source.Picture();
    Pixels out(scaledWidth, s.height);
    const SwsContextPtr scaler(sws_getContext(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P, scaledWidth,
                                              s.height, AV_PIX_FMT_BGR0, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    // sws_scale takes four planes and strides; 4:2:0 uses three, so the fourth is null with stride
    // 0.
    const uint8_t* planes[4] = {p.planes[0].data, p.planes[1].data, p.planes[2].data, nullptr};
    const int strides[4] = {p.planes[0].stride, p.planes[1].stride, p.planes[2].stride, 0};
    uint8_t* destination[4] = {out.data, nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {out.stride, 0, 0, 0};
    for (auto _ : state) {
        // The whole picture goes in as one slice, starting at row 0.
        sws_scale(scaler.get(), planes, strides, 0, s.pictureHeight, destination, destinationStrides);
        benchmark::DoNotOptimize(out.data);
    }
}

// The scaled width equals the rectangle's width.
void BM_Method_swscale(benchmark::State& state) { SwscaleInto(state, Sizes(state).width); }

// Rounds up to a multiple of 16: 839 becomes 848 and 1917 becomes 1920, while 480 and 1000 already
// fit and stay as they are.
void BM_Method_swscale_aligned(benchmark::State& state) { SwscaleInto(state, (Sizes(state).width + 15) / 16 * 16); }

void BM_Method_libyuv_scale_first(benchmark::State& state) {
    const Sizes s(state);
    test::QuadrantPicture source(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P);
    const DecodedPicture& p = source.Picture();
    Pixels out(s.width, s.height);
    // Chroma planes are half size, rounded up: an 839 × 472 rectangle gives 420 × 236.
    const int chromaWidth = (s.width + 1) / 2, chromaHeight = (s.height + 1) / 2;
    // Intermediate planes at the rectangle's size, rows packed with no padding, allocated once
    // outside the loop.
    std::vector<uint8_t> y(static_cast<size_t>(s.width) * s.height), u(static_cast<size_t>(chromaWidth) * chromaHeight),
        v(u.size());
    for (auto _ : state) {
        libyuv::I420Scale(p.planes[0].data, p.planes[0].stride, p.planes[1].data, p.planes[1].stride, p.planes[2].data,
                          p.planes[2].stride, s.pictureWidth, s.pictureHeight, y.data(), s.width, u.data(), chromaWidth,
                          v.data(), chromaWidth, s.width, s.height, libyuv::kFilterBilinear);
        // The conversion runs on rectangle-sized planes, so its cost follows the window size
        // rather than the picture size.
        libyuv::I420ToARGBMatrix(y.data(), s.width, u.data(), chromaWidth, v.data(), chromaWidth, out.data, out.stride,
                                 &libyuv::kYuvI601Constants, s.width, s.height);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Method_libyuv_convert_first(benchmark::State& state) {
    const Sizes s(state);
    test::QuadrantPicture source(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P);
    const DecodedPicture& p = source.Picture();
    // `whole` holds the converted picture at full size before it is scaled into `out`.
    Pixels whole(s.pictureWidth, s.pictureHeight);
    Pixels out(s.width, s.height);
    for (auto _ : state) {
        libyuv::I420ToARGBMatrix(p.planes[0].data, p.planes[0].stride, p.planes[1].data, p.planes[1].stride,
                                 p.planes[2].data, p.planes[2].stride, whole.data, whole.stride,
                                 &libyuv::kYuvI601Constants, s.pictureWidth, s.pictureHeight);
        libyuv::ARGBScale(whole.data, whole.stride, s.pictureWidth, s.pictureHeight, out.data, out.stride, s.width,
                          s.height, libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Method_row_scaler(benchmark::State& state) {
    const Sizes s(state);
    // Sizes the row scaler does not take are reported as skipped and not timed.
    if (!ArgbRowScaler::Serves(s.pictureWidth, s.width)) {
        state.SkipWithError("the row scaler does not serve this width here");
        return;
    }
    test::QuadrantPicture source(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P);
    const DecodedPicture& p = source.Picture();
    // Two picture-width rows of converted pixels; a row index picks its slot by parity.
    Pixels slots(s.pictureWidth, 2);
    Pixels out(s.width, s.height);
    ArgbRowScaler scaler;
    for (auto _ : state) {
        // Cleared on every picture so that each picture converts its rows afresh; if rows carried
        // over from the previous picture, their conversion would go untimed.
        int held[2] = {-1, -1};
        // Converts source row `index` into slot `index & 1` the first time it is asked for, and
        // returns the same slot without converting on repeat requests. Asking for rows 4, 5, then
        // 6 converts each once and leaves 5 in slot 1 while 6 replaces 4 in slot 0.
        const auto row = [&](int32_t index) -> const uint8_t* {
            uint8_t* slot = slots.data + static_cast<ptrdiff_t>(index & 1) * slots.stride;
            if (held[index & 1] != index) {
                // A luma row `index` shares its chroma row `index / 2` with its neighbour, since
                // 4:2:0 chroma has half the rows; one row at picture width is converted.
                libyuv::I420ToARGBMatrix(
                    p.planes[0].data + static_cast<ptrdiff_t>(index) * p.planes[0].stride, p.planes[0].stride,
                    p.planes[1].data + static_cast<ptrdiff_t>(index / 2) * p.planes[1].stride, p.planes[1].stride,
                    p.planes[2].data + static_cast<ptrdiff_t>(index / 2) * p.planes[2].stride, p.planes[2].stride, slot,
                    slots.stride, &libyuv::kYuvI601Constants, s.pictureWidth, 1);
                held[index & 1] = index;
            }
            return slot;
        };
        // The scaler pulls source rows through `row` while it writes `out`.
        scaler.Scale(s.pictureWidth, s.pictureHeight, row, out.data, out.stride, s.width, s.height);
        benchmark::DoNotOptimize(out.data);
    }
}

BENCHMARK(BM_Method_swscale)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_swscale_aligned)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_libyuv_scale_first)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_libyuv_convert_first)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_row_scaler)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond);

#ifdef ZEVRIN_BENCH_HAVE_XCB_RENDER
// CPU seconds the X server at the other end of `connection` has used, when
// it runs on this machine; negative otherwise.
double ServerCpuSeconds(xcb_connection_t* connection) {
    // SO_PEERCRED names the process at the other end of the connection's socket; a failed call or
    // a pid of 0 means there is none to read.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return -1;
    std::ifstream file("/proc/" + std::to_string(peer.pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The process name sits in parentheses and may itself contain spaces or ')', so the search
    // takes the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the name: state, then 10 more before utime and stime.
    std::vector<std::string> fields;
    std::string field;
    // Skips ") " and splits on single spaces. fields[0] is the state, and utime and stime follow
    // at indices 11 and 12.
    for (char c : stat.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return -1;
    // Clock ticks to seconds: 250 + 50 ticks at 100 ticks per second give 3 s.
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_Method_xrender(benchmark::State& state) {
    const Sizes s(state);
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    // A null display name makes xcb use DISPLAY.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // Disconnects on every return below.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("no X server");
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::unique_ptr<xcb_render_query_pict_formats_reply_t, decltype(&std::free)> formats(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr), &std::free);
    // The pixmap, the window and the put all use depth 24, so any other root depth is skipped.
    if (!formats || screen->root_depth != 24) {
        state.SkipWithError("no RENDER or not a 24-bit screen");
        return;
    }
    xcb_render_pictformat_t pixmapFormat = 0, windowFormat = 0;
    // Takes the last depth-24 direct format listed for the pixmap; it stays 0 if none is found.
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
         xcb_render_pictforminfo_next(&f))
        if (f.data->depth == 24 && f.data->type == XCB_RENDER_PICT_TYPE_DIRECT) pixmapFormat = f.data->id;
    // The window's picture format is the one RENDER pairs with the root visual.
    for (auto sc = xcb_render_query_pict_formats_screens_iterator(formats.get()); sc.rem;
         xcb_render_pictscreen_next(&sc))
        for (auto d = xcb_render_pictscreen_depths_iterator(sc.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == screen->root_visual) windowFormat = v.data->format;

    test::QuadrantPicture source(s.pictureWidth, s.pictureHeight, AV_PIX_FMT_YUV420P);
    const DecodedPicture& p = source.Picture();
    // The shared segment's rows are packed: 4 bytes per pixel with no padding.
    const int stride = s.pictureWidth * 4;
    const int id = shmget(IPC_PRIVATE, static_cast<size_t>(stride) * s.pictureHeight, IPC_CREAT | 0600);
    auto* pixels = static_cast<uint8_t*>(shmat(id, nullptr, 0));
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, static_cast<uint32_t>(id), 0);
    // A round trip, so the server has attached the segment before IPC_RMID. After that the segment
    // is freed once the last attachment goes, even if the process exits early.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    shmctl(id, IPC_RMID, nullptr);

    const xcb_window_t window = xcb_generate_id(c);
    // An override-redirect window is left alone by any window manager, so it keeps the requested
    // size.
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 24, window, screen->root, 0, 0, static_cast<uint16_t>(s.width),
                      static_cast<uint16_t>(s.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, window);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, static_cast<uint16_t>(s.pictureWidth),
                      static_cast<uint16_t>(s.pictureHeight));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const xcb_render_picture_t from = xcb_generate_id(c), to = xcb_generate_id(c);
    // Pad repeat makes samples beyond the pixmap's edge take the edge pixels, so bilinear
    // filtering at the border does not blend in empty pixels.
    const uint32_t pad = XCB_RENDER_REPEAT_PAD;
    xcb_render_create_picture(c, from, pixmap, pixmapFormat, XCB_RENDER_CP_REPEAT, &pad);
    xcb_render_create_picture(c, to, window, windowFormat, 0, nullptr);
    static const char kBilinear[] = "bilinear";
    xcb_render_set_picture_filter(c, from, sizeof kBilinear - 1, kBilinear, 0, nullptr);
    // 16.16 fixed point, rounded: 1920 / 839 = 2.28844, times 65536 is 149975.1, which gives
    // 149975.
    const auto fixed = [](double v) { return static_cast<int32_t>(v * 65536.0 + 0.5); };
    // RENDER transforms map window coordinates back into the source, so the diagonal holds picture
    // size over rectangle size, with 1 in the last place of the row-major 3×3 matrix.
    const xcb_render_transform_t scale{fixed(static_cast<double>(s.pictureWidth) / s.width),
                                       0,
                                       0,
                                       0,
                                       fixed(static_cast<double>(s.pictureHeight) / s.height),
                                       0,
                                       0,
                                       0,
                                       fixed(1)};
    xcb_render_set_picture_transform(c, from, scale);
    // Finishes all setup in the server before the first timed picture.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    // Read around the whole loop; the difference per iteration is reported as server_ms.
    const double serverBefore = ServerCpuSeconds(c);
    for (auto _ : state) {
        // Converts straight into the shared segment, so the put copies no pixel data through the
        // socket.
        libyuv::I420ToARGBMatrix(p.planes[0].data, p.planes[0].stride, p.planes[1].data, p.planes[1].stride,
                                 p.planes[2].data, p.planes[2].stride, pixels, stride, &libyuv::kYuvI601Constants,
                                 s.pictureWidth, s.pictureHeight);
        xcb_shm_put_image(c, pixmap, gc, static_cast<uint16_t>(s.pictureWidth), static_cast<uint16_t>(s.pictureHeight),
                          0, 0, static_cast<uint16_t>(s.pictureWidth), static_cast<uint16_t>(s.pictureHeight), 0, 0, 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        // SRC replaces the window's pixels with the transformed, filtered pixmap over the full
        // rectangle.
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, from, 0, to, 0, 0, 0, 0, 0, 0, static_cast<uint16_t>(s.width),
                             static_cast<uint16_t>(s.height));
        // The segment is written again next time: wait until the server is done.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    const double serverAfter = ServerCpuSeconds(c);
    // server_ms is reported only when both readings succeeded.
    if (serverBefore >= 0 && serverAfter >= 0)
        state.counters["server_ms"] = (serverAfter - serverBefore) * 1e3 / static_cast<double>(state.iterations());
    xcb_render_free_picture(c, from);
    xcb_render_free_picture(c, to);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    xcb_destroy_window(c, window);
    // The round trip after the detach lets the server let go of the segment before this process
    // unmaps it.
    xcb_shm_detach(c, segment);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    shmdt(pixels);
}
// Server CPU is read in whole clock ticks, so a longer minimum run spreads those ticks over more
// pictures.
BENCHMARK(BM_Method_xrender)->Apply(AddRenderSizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

}  // namespace
}  // namespace zevrin::bench
