/*
 * Makes test material for the player tests. EncodeSolidH264 runs the ffmpeg command line into a
 * temporary directory, reads the raw stream back and cuts it into access units with
 * SplitAtDelimiters. TestWindow opens its own X connection, creates and maps a black window, and
 * reads single pixels back from the server. Two helpers count this process's threads by name and
 * its open descriptors through /proc.
 */
#include "api_test_media.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace zevrin::test {
namespace {

// Splits an Annex B stream at its access unit delimiters (NAL type 9).
std::vector<std::vector<uint8_t>> SplitAtDelimiters(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts;
    // Stopping at i + 4 < size keeps bytes[i + 4] in range; only four-byte start codes are
    // matched, so a delimiter behind a three-byte start code is not found.
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 &&
            (bytes[i + 4] & 0x1f) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Each unit runs up to the next delimiter, the last one to the end of the stream. Bytes
        // before the first delimiter are dropped, and a stream without delimiters gives an empty
        // list.
        size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        units.emplace_back(bytes.begin() + static_cast<long>(starts[k]), bytes.begin() + static_cast<long>(end));
    }
    return units;
}

}  // namespace

std::vector<std::vector<uint8_t>> EncodeSolidH264(const std::string& colour, int width, int height, int frames,
                                                  const std::string& pixelFormat) {
    auto dir =
        std::filesystem::temp_directory_path() / ("zevrin-player-media-" + std::to_string(getpid()) + "-" + colour);
    std::filesystem::create_directories(dir);
    auto out = dir / "solid.h264";
    // -g 1 makes every frame a key frame; aud=1 makes x264 emit the access unit delimiters that
    // SplitAtDelimiters cuts at.
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=" + colour +
                          ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25 -frames:v " +
                          std::to_string(frames) + " -c:v libx264 -profile:v baseline -pix_fmt " + pixelFormat +
                          " -g 1 -x264-params aud=1 -f h264 " + out.string();
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return SplitAtDelimiters(bytes);
}

TestWindow::TestWindow(int width, int height, int x, int y) {
    int screenIndex = 0;
    // libxcb here may fail a connect made right after the process's last
    // connection closed; a short retry rides over it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        connection_ = xcb_connect(nullptr, &screenIndex);
        if (!xcb_connection_has_error(connection_)) break;
        xcb_disconnect(connection_);
        connection_ = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (connection_ == nullptr) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen that xcb_connect reported as the default one.
    for (int i = 0; i < screenIndex; ++i) {
        xcb_screen_next(&it);
    }
    xcb_screen_t* screen = it.data;
    window_ = xcb_generate_id(connection_);
    uint32_t values[] = {screen->black_pixel};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(connection_, window_);
    // A round trip: once this reply arrives, the server has handled the create and map requests
    // sent before it.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

TestWindow::~TestWindow() {
    if (connection_ != nullptr) {
        if (window_ != 0) {
            xcb_destroy_window(connection_, window_);
        }
        xcb_disconnect(connection_);
    }
}

uint32_t TestWindow::PixelAt(int x, int y) {
    auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, static_cast<int16_t>(x),
                                static_cast<int16_t>(y), 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
    if (reply == nullptr) {
        // All ones cannot be a 0xRRGGBB value, so it marks a failed read.
        return 0xffffffffu;
    }
    uint32_t pixel = 0;
    const uint8_t* data = xcb_get_image_data(reply);
    if (xcb_get_image_data_length(reply) >= 4) {
        // Reads the first three bytes as blue, green, red, e.g. 0x10 0x20 0x30 gives 0x302010; the
        // fourth byte is ignored, and a reply shorter than 4 bytes gives 0.
        pixel =
            static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16;
    }
    free(reply);
    return pixel;
}

int CountThreadsNamed(const std::string& name) {
    int count = 0;
    // Each entry is one thread of this process; its comm file holds the thread name, which the
    // kernel cuts to 15 characters, so a longer name never matches.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) {
            ++count;
        }
    }
    return count;
}

int CountOpenDescriptors() {
    int count = 0;
    // The count includes the descriptor this directory listing holds open while it runs.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace zevrin::test
