// One picture's pixels in the display's format, ready to be put into a
// window: in a shared memory segment attached to the X server when it can be,
// otherwise in our own memory (sent with the put request).
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ffmpeg_memory_owner.h"
#include "player/x11_pixel_format.h"

namespace zevrin {

class X11ImageBuffer {
public:
    // Null when memory cannot be had. `trySharedMemory` asks for a segment
    // attached to the server; without one the buffer is plain memory.
    static std::unique_ptr<X11ImageBuffer> Create(xcb_connection_t* connection, const X11PixelFormat& format,
                                                  int32_t width, int32_t height, bool trySharedMemory);
    ~X11ImageBuffer();
    X11ImageBuffer(const X11ImageBuffer&) = delete;
    X11ImageBuffer& operator=(const X11ImageBuffer&) = delete;

    uint8_t* Pixels() const { return pixels_; }
    int32_t Stride() const { return stride_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Shared() const { return segment_ != 0; }
    xcb_shm_seg_t Segment() const { return segment_; }

    // Sends the requests that copy the whole buffer to (0, 0) of `drawable`
    // and appends their checked cookies to `cookies`. A shared put asks for a
    // completion event, sent once the server has read the segment.
    void Put(xcb_drawable_t drawable, xcb_gcontext_t gc, std::vector<xcb_void_cookie_t>& cookies) const;

private:
    X11ImageBuffer() = default;
    bool MakeShared(size_t bytes);
    bool MakePlain(size_t bytes);

    xcb_connection_t* connection_ = nullptr;
    X11PixelFormat format_{};
    int32_t width_ = 0, height_ = 0;
    int32_t stride_ = 0;
    int32_t rowPixels_ = 0;      // pixels a row holds, padding included
    uint8_t* pixels_ = nullptr;  // the segment's mapping, or plainPixels_
    AvMemoryPtr<uint8_t> plainPixels_;
    xcb_shm_seg_t segment_ = 0;
};

}  // namespace zevrin
