#include "player/x11_image_buffer.h"

#include "player/x11_reply_wait.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

extern "C" {
#include <libavutil/mem.h>
}

namespace zevrin {
namespace {

constexpr int32_t kRowAlignment = 64;  // lets libswscale use its vector code

int32_t RoundUp(int32_t value, int32_t step) { return (value + step - 1) / step * step; }

}  // namespace

std::unique_ptr<X11ImageBuffer> X11ImageBuffer::Create(xcb_connection_t* connection, const X11PixelFormat& format,
                                                       int32_t width, int32_t height, bool trySharedMemory) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    std::unique_ptr<X11ImageBuffer> buffer(new X11ImageBuffer());
    buffer->connection_ = connection;
    buffer->format_ = format;
    buffer->width_ = width;
    buffer->height_ = height;
    const int32_t bpp = format.bytesPerPixel;
    if (kRowAlignment % bpp == 0) {
        // Whole pixels fill an aligned row; the padding pixels are put too and
        // fall outside the window, which clips them.
        buffer->stride_ = RoundUp(width * bpp, kRowAlignment);
        buffer->rowPixels_ = buffer->stride_ / bpp;
    } else {
        buffer->stride_ = RoundUp(width * bpp, format.scanlinePadBytes);
        buffer->rowPixels_ = width;
    }
    if (buffer->rowPixels_ > 32767) return nullptr;
    const size_t bytes = static_cast<size_t>(buffer->stride_) * static_cast<size_t>(height);
    if (trySharedMemory && buffer->MakeShared(bytes)) return buffer;
    if (buffer->MakePlain(bytes)) return buffer;
    return nullptr;
}

bool X11ImageBuffer::MakeShared(size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection_);
    XcbReply<xcb_generic_error_t> error;
    XAnswer answer = XAnswer::ConnectionLost;
    if (segment != static_cast<xcb_shm_seg_t>(-1)) {
        error = CheckRequest(connection_, xcb_shm_attach_checked(connection_, segment, id, 1),
                             std::chrono::steady_clock::now() + kXReplyWait, &answer);
    }
    // Once the server holds it, marking the segment removed frees it when the
    // last user lets go, however this process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (answer != XAnswer::Answered || error != nullptr) {
        // Not answered in time: the server may still attach it; it lets go
        // again with the detach, which it handles after the attach.
        if (answer == XAnswer::TimedOut) xcb_shm_detach(connection_, segment);
        shmdt(address);
        return false;
    }
    pixels_ = static_cast<uint8_t*>(address);
    segment_ = segment;
    return true;
}

bool X11ImageBuffer::MakePlain(size_t bytes) {
    plainPixels_.reset(static_cast<uint8_t*>(av_malloc(bytes)));
    pixels_ = plainPixels_.get();
    return pixels_ != nullptr;
}

X11ImageBuffer::~X11ImageBuffer() {
    if (segment_ != 0) {
        // Requests are handled in order: every put of this segment sent before
        // is read before the server detaches it. Our own mapping is not the
        // server's, so it can go at once.
        xcb_shm_detach(connection_, segment_);
        shmdt(pixels_);
    }
}

void X11ImageBuffer::Put(xcb_drawable_t drawable, xcb_gcontext_t gc, std::vector<xcb_void_cookie_t>& cookies) const {
    if (segment_ != 0) {
        cookies.push_back(xcb_shm_put_image_checked(connection_, drawable, gc, static_cast<uint16_t>(rowPixels_),
                                                    static_cast<uint16_t>(height_), 0, 0, static_cast<uint16_t>(width_),
                                                    static_cast<uint16_t>(height_), 0, 0, format_.depth,
                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment_, 0));
        return;
    }
    // A plain put carries the pixels in the request, whose size the server
    // bounds: send as many rows per request as fit.
    constexpr uint32_t kHeaderBytes = 24;
    const uint64_t maxBytes = static_cast<uint64_t>(xcb_get_maximum_request_length(connection_)) * 4;
    const int32_t rowsPerRequest = maxBytes > kHeaderBytes + static_cast<uint64_t>(stride_)
                                       ? static_cast<int32_t>(std::min<uint64_t>(
                                             (maxBytes - kHeaderBytes) / static_cast<uint64_t>(stride_), height_))
                                       : 1;
    for (int32_t row = 0; row < height_; row += rowsPerRequest) {
        const int32_t rows = std::min(rowsPerRequest, height_ - row);
        cookies.push_back(xcb_put_image_checked(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                                                static_cast<uint16_t>(rowPixels_), static_cast<uint16_t>(rows), 0,
                                                static_cast<int16_t>(row), 0, format_.depth,
                                                static_cast<uint32_t>(rows) * static_cast<uint32_t>(stride_),
                                                pixels_ + static_cast<size_t>(row) * static_cast<size_t>(stride_)));
    }
}

}  // namespace zevrin
