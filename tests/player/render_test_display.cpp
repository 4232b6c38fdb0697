#include "render_test_display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace zevrin::test {

Rgb Snapshot::At(int32_t x, int32_t y) const {
    const uint32_t p = Raw(x, y);
    return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

TestDisplay::TestDisplay() {
    // An X server started without -noreset resets when its last client
    // leaves and turns connections away meanwhile: try again for a while.
    int screenNumber = 0;
    for (int attempt = 0;; ++attempt) {
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(connection_)) break;
        if (attempt == 100) return;
        xcb_disconnect(connection_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
}

TestDisplay::~TestDisplay() { xcb_disconnect(connection_); }

bool TestDisplay::Usable() const {
    if (screen_ == nullptr || screen_->root_depth != 24) return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == 24) return formats.data->bits_per_pixel == 32;
    }
    return false;
}

xcb_window_t TestDisplay::MakeWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background,
                                     bool inputOnly) {
    const xcb_window_t window = xcb_generate_id(connection_);
    if (inputOnly) {
        const uint32_t values[] = {1};
        xcb_create_window(connection_, 0, window, screen_->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    } else {
        // The screen's TrueColor layout is 0xRRGGBB (checked by Usable).
        const uint32_t values[] = {background, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(connection_, window);
    Sync();
    return window;
}

void TestDisplay::Resize(xcb_window_t window, int32_t width, int32_t height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    Sync();
}

void TestDisplay::Destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
}

xcb_pixmap_t TestDisplay::MakePixmap() {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, screen_->root_depth, pixmap, screen_->root, 16, 16);
    Sync();
    return pixmap;
}

xcb_window_t TestDisplay::NewUnusedId() { return xcb_generate_id(connection_); }

std::vector<xcb_window_t> TestDisplay::Children(xcb_window_t window) {
    std::vector<xcb_window_t> children;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree != nullptr) {
        const xcb_window_t* ids = xcb_query_tree_children(tree);
        children.assign(ids, ids + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return children;
}

uint32_t TestDisplay::AllEventMasks(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const uint32_t masks = attributes != nullptr ? attributes->all_event_masks : 0xffffffff;
    std::free(attributes);
    return masks;
}

void TestDisplay::Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

Snapshot TestDisplay::Grab(xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (geometry == nullptr) return Snapshot(0, 0, {});
    const int32_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0xffffffff),
                            nullptr);
    if (image == nullptr) return Snapshot(0, 0, {});
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const size_t bytes = static_cast<size_t>(xcb_get_image_data_length(image));
    std::memcpy(pixels.data(), xcb_get_image_data(image), std::min(bytes, pixels.size() * 4));
    std::free(image);
    return Snapshot(width, height, std::move(pixels));
}

Snapshot TestDisplay::GrabWhen(xcb_window_t window, const std::function<bool(const Snapshot&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        Snapshot snapshot = Grab(window);
        if (ready(snapshot) || std::chrono::steady_clock::now() > deadline) return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

bool Near(const Rgb& a, const Rgb& b) {
    constexpr int kTolerance = 12;
    return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

std::string Describe(const Rgb& c) {
    std::ostringstream text;
    text << "(" << c.r << "," << c.g << "," << c.b << ")";
    return text.str();
}

}  // namespace

bool ShowsQuadrantsOnly(const Snapshot& snapshot, const Rect& rect, uint32_t background, std::string* why) {
    std::string ignored;
    std::string& reason = why != nullptr ? *why : ignored;
    reason.clear();
    if (snapshot.Width() == 0) {
        reason = "nothing could be read back";
        return false;
    }
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || rect.left < 0 || rect.top < 0 || rect.right > snapshot.Width() ||
        rect.bottom > snapshot.Height()) {
        reason = "the rectangle is not inside the window";
        return false;
    }
    // Quadrant centres and the pixels right inside the corners.
    const int32_t xs[2][2] = {{rect.left + w / 4, rect.left}, {rect.left + 3 * w / 4, rect.right - 1}};
    const int32_t ys[2][2] = {{rect.top + h / 4, rect.top}, {rect.top + 3 * h / 4, rect.bottom - 1}};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int point = 0; point < 2; ++point) {
            const int32_t x = xs[quadrant % 2][point], y = ys[quadrant / 2][point];
            const Rgb seen = snapshot.At(x, y);
            if (!Near(seen, kQuadrantColours[quadrant])) {
                reason = "quadrant " + std::to_string(quadrant) + " at " + std::to_string(x) + "," + std::to_string(y) +
                         " is " + Describe(seen) + " not " + Describe(kQuadrantColours[quadrant]);
                return false;
            }
        }
    }
    for (int32_t y = 0; y < snapshot.Height(); ++y) {
        for (int32_t x = 0; x < snapshot.Width(); ++x) {
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (!inside && snapshot.Raw(x, y) != background) {
                reason = "outside pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                         Describe(snapshot.At(x, y)) + ", not the background";
                return false;
            }
        }
    }
    return true;
}

}  // namespace zevrin::test
