// Test media for the player tests: real H.264 access units made with the
// ffmpeg command line, and a plain X window to play into.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin::test {

// Encodes `frames` frames of a solid colour (an ffmpeg colour name or
// 0xRRGGBB) at the given size with libx264, every frame a key frame, in
// `pixelFormat` (yuvj420p gives a full-range stream), and returns the access
// units. Empty when ffmpeg is missing or fails.
std::vector<std::vector<uint8_t>> EncodeSolidH264(const std::string& colour, int width, int height, int frames,
                                                  const std::string& pixelFormat = "yuv420p");

// A top-level X window of its own connection, painted black and mapped.
class TestWindow {
public:
    // At (x, y) on the screen: windows of one test must not cover each other.
    TestWindow(int width, int height, int x = 0, int y = 0);
    ~TestWindow();
    bool ok() const { return connection_ != nullptr && window_ != 0; }
    void* handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }
    // The pixel at (x, y) of the window as 0xRRGGBB, read back from the server.
    uint32_t PixelAt(int x, int y);

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

// Counts this process's threads whose name is `name`.
int CountThreadsNamed(const std::string& name);
// Counts this process's open descriptors.
int CountOpenDescriptors();

}  // namespace zevrin::test
