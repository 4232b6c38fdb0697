/*
 * Holds the test's own XCB connection and uses it to create, resize, destroy and inspect windows
 * and other resources, and to read pixels back as Snapshots. The constructor connects and picks
 * the screen named by DISPLAY; Usable then tells whether that screen has the pixel layout Grab
 * assumes. Each method that changes server state ends with Sync, a round trip, so the server has
 * carried out the request before the test looks at the screen or hands a window to the renderer.
 * GrabWhen repeats Grab until a predicate holds or a deadline passes.
 */
#include "render_test_display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zevrin::test {

TestDisplay::TestDisplay() {
    // An X server started without -noreset resets when its last client
    // leaves and turns connections away meanwhile: try again for a while.
    int screenNumber = 0;
    // Makes up to 101 attempts 20 ms apart, about two seconds. After the last failure, connection_
    // keeps its error state and screen_ stays null, so Usable reports false.
    for (int attempt = 0;; ++attempt) {
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(connection_)) break;
        if (attempt == 100) return;
        // xcb_connect returns a connection object even when it fails, and that object must be
        // released before the next try.
        xcb_disconnect(connection_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // screenNumber comes from DISPLAY; the walk stops early if the server lists fewer screens.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
}

TestDisplay::~TestDisplay() { xcb_disconnect(connection_); }

bool TestDisplay::Usable() const {
    if (screen_ == nullptr || screen_->root_depth != 24) return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_)); formats.rem;
         xcb_format_next(&formats)) {
        // Only the first 24-bit pixmap format counts: it must store each pixel in 32 bits, the
        // size Grab copies per pixel.
        if (formats.data->depth == 24) return formats.data->bits_per_pixel == 32;
    }
    return false;
}

xcb_window_t TestDisplay::MakeWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background,
                                     bool inputOnly) {
    const xcb_window_t window = xcb_generate_id(connection_);
    if (inputOnly) {
        // An input-only window takes no background or visual; its single value sets
        // override-redirect.
        const uint32_t values[] = {1};
        xcb_create_window(connection_, 0, window, screen_->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    } else {
        // The screen's TrueColor layout is 0xRRGGBB (checked by Usable).
        const uint32_t values[] = {background, 1};
        // Values go in the order of their mask bits, so the background pixel comes before
        // override-redirect.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(connection_, window);
    // The round trip makes the window exist and be mapped before the caller uses its id.
    Sync();
    return window;
}

void TestDisplay::Resize(xcb_window_t window, int32_t width, int32_t height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // Width comes before height, as the mask bits require.
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    Sync();
}

void TestDisplay::Destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
}

xcb_pixmap_t TestDisplay::MakePixmap() {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // Makes a drawable that is not a window, which the creation checks in the tests must refuse.
    xcb_create_pixmap(connection_, screen_->root_depth, pixmap, screen_->root, 16, 16);
    Sync();
    return pixmap;
}

// Takes an id from the connection's range without creating anything, so the server knows no
// resource by it.
xcb_window_t TestDisplay::NewUnusedId() { return xcb_generate_id(connection_); }

std::vector<xcb_window_t> TestDisplay::Children(xcb_window_t window) {
    std::vector<xcb_window_t> children;
    // A failed query, for example on a destroyed window, gives a null reply and an empty list.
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
    // On failure all bits are set, a value that no single-mask expectation matches.
    const uint32_t masks = attributes != nullptr ? attributes->all_event_masks : 0xffffffff;
    std::free(attributes);
    return masks;
}

void TestDisplay::Sync() {
    // GetInputFocus is used only for its round trip; the reply is discarded.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

Snapshot TestDisplay::Grab(xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    // A failed read gives an empty snapshot, which ShowsQuadrantsOnly reports as nothing read
    // back.
    if (geometry == nullptr) return Snapshot(0, 0, {});
    const int32_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    // ZPixmap with all planes set returns each pixel packed; a screen that passes Usable uses 32
    // bits per pixel.
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0xffffffff),
                            nullptr);
    if (image == nullptr) return Snapshot(0, 0, {});
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const size_t bytes = static_cast<size_t>(xcb_get_image_data_length(image));
    // At most the vector's size is copied, so a shorter reply leaves the trailing pixels zero and
    // a longer one is cut off.
    std::memcpy(pixels.data(), xcb_get_image_data(image), std::min(bytes, pixels.size() * 4));
    std::free(image);
    return Snapshot(width, height, std::move(pixels));
}

Snapshot TestDisplay::GrabWhen(xcb_window_t window, const std::function<bool(const Snapshot&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        Snapshot snapshot = Grab(window);
        // The last grab is returned even when ready never held; callers such as ExpectShown judge
        // the result through what the predicate recorded.
        if (ready(snapshot) || std::chrono::steady_clock::now() > deadline) return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace zevrin::test
