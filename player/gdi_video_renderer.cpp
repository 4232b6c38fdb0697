// The renderer on Windows: every picture is converted and scaled to the
// stretch mode's rectangle as 32-bit BGRA and put 1:1 into the caller's
// window through GDI, on a device context of the drawing thread's own. The
// caller's window is only drawn into: no child window, no subclassing.
#include <windows.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "player/picture_converter.h"
#include "player/video_renderer.h"
#include "zevrin/playsdk.h"  // StretchMode

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zevrin {
namespace {

constexpr int32_t kBytesPerPixel = 4;

// A top-down 32-bit DIB of width x height: row 0 is the top row, in the
// B, G, R, unused byte order libyuv's ARGB writes.
BITMAPINFO TopDownBgra(int32_t width, int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A window's device context for the calling thread, released on scope exit.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace

struct VideoRenderer::Impl {
    explicit Impl(HWND w) : window(w), converter(AV_PIX_FMT_BGR0) {}
    bool Draw(const DecodedPicture& picture);

    const HWND window;
    std::atomic<int32_t> stretchMode{StretchFill};

    std::mutex lock;
    bool stopped = false;  // the caller's window is gone: its handle may come back as another window's
    PictureConverter converter;
    std::vector<uint8_t> pixels;
};

bool VideoRenderer::Impl::Draw(const DecodedPicture& picture) {
    if (!PictureConverter::CanRead(picture)) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (stopped) return false;

    // The caller's client size, read for every picture.
    RECT client{};
    if (!IsWindow(window) || !GetClientRect(window, &client)) {
        stopped = true;
        return false;
    }
    const Rect rect = ComputeDestinationRect(client.right, client.bottom, stretchMode.load(std::memory_order_relaxed),
                                             picture.width, picture.height);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return true;  // nothing of the window to draw into, e.g. minimised

    const int32_t stride = width * kBytesPerPixel;
    pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (!converter.Convert(picture, pixels.data(), stride, width, height)) return false;

    const WindowDc dc(window);
    if (dc.get() == nullptr) return false;
    const BITMAPINFO info = TopDownBgra(width, height);
    const int lines =
        SetDIBitsToDevice(dc.get(), rect.left, rect.top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    GdiFlush();  // handed on now, not when this thread's GDI batch fills
    return lines == height;
}

VideoRenderer::VideoRenderer() = default;
VideoRenderer::~VideoRenderer() = default;

std::unique_ptr<VideoRenderer> VideoRenderer::Create(void* window, int32_t width, int32_t height) {
    return Create(window, width, height, false);
}

// GDI has no shared-memory path: `allowSharedMemory` changes nothing.
std::unique_ptr<VideoRenderer> VideoRenderer::Create(void* window, int32_t width, int32_t height,
                                                     bool /*allowSharedMemory*/) {
    const auto hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr || width <= 0 || height <= 0 || !IsWindow(hwnd)) return nullptr;
    try {
        auto impl = std::make_unique<Impl>(hwnd);
        std::unique_ptr<VideoRenderer> renderer(new VideoRenderer());
        renderer->impl_ = std::move(impl);
        return renderer;
    } catch (...) {  // no memory
        return nullptr;
    }
}

bool VideoRenderer::Draw(const DecodedPicture& picture) {
    try {
        return impl_->Draw(picture);
    } catch (...) {  // no memory for the pixels: the picture is dropped
        return false;
    }
}

void VideoRenderer::SetStretchMode(int32_t mode) { impl_->stretchMode.store(mode, std::memory_order_relaxed); }

int32_t VideoRenderer::StretchMode() const { return impl_->stretchMode.load(std::memory_order_relaxed); }

bool VideoRenderer::UsesSharedMemory() const { return false; }

}  // namespace zevrin
