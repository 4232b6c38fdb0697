// Draws decoded pictures into a caller's window on the stretch mode's
// rectangle: on Linux an X11 window, through a child window of our own
// (video_renderer.cpp); on Windows an HWND, drawn into with GDI
// (gdi_video_renderer.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "player/decoded_media.h"

namespace zevrin {

struct Rect {
    int32_t left, top, right, bottom;
};

// The destination rectangle in the window's client area (cw x ch) for a
// stretch mode and a picture size.
Rect ComputeDestinationRect(int32_t clientWidth, int32_t clientHeight, int32_t stretchMode, int32_t pictureWidth,
                            int32_t pictureHeight);

class VideoRenderer {
public:
    // Null for a handle that is not a window, a width or height <= 0, or when
    // the X server cannot be reached. `window` is an X11 window id as a
    // pointer, on Windows an HWND.
    static std::unique_ptr<VideoRenderer> Create(void* window, int32_t width, int32_t height);
    // The same; with `allowSharedMemory` false the pictures are always sent
    // in the put requests (the path taken when MIT-SHM is missing).
    static std::unique_ptr<VideoRenderer> Create(void* window, int32_t width, int32_t height, bool allowSharedMemory);

    // true when drawn, false when dropped. Never waits for the X server to
    // finish reading an earlier picture.
    bool Draw(const DecodedPicture& picture);

    // Any value; 1 fill, 2 4:3, 3 16:9, others the picture's own aspect.
    void SetStretchMode(int32_t mode);
    int32_t StretchMode() const;

    // Whether pictures go through MIT-SHM segments (never on Windows).
    bool UsesSharedMemory() const;

    ~VideoRenderer();  // destroys the child window and the shared memory (X11)

private:
    VideoRenderer();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zevrin
