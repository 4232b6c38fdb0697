// Counts what is drawn into the windows below one window, as the X server
// sees it: one DAMAGE report series per drawing request into a window. A player
// draws each picture with one request into its own window, so the reports
// per second of a player's window are the pictures it shows per second.
//
//   wall_damage_counter WINDOW SECONDS
// prints one line per window without children that was drawn into:
//   <window id> <width>x<height> <reports per second>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Counted {
    uint16_t width = 0, height = 0;
    long reports = 0;
};

// The windows without children below window: a window's damage includes
// what is drawn into its children, so only the leaves count each picture
// once.
void CollectLeaves(xcb_connection_t* c, xcb_window_t window, std::vector<xcb_window_t>& out) {
    std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), std::free);
    const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
    if (count == 0) {
        out.push_back(window);
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < count; ++i) CollectLeaves(c, children[i], out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wall_damage_counter WINDOW SECONDS\n");
        return 2;
    }
    const auto top = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::atof(argv[2]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 1;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));

    std::vector<xcb_window_t> windows;
    CollectLeaves(c, top, windows);
    std::map<xcb_drawable_t, Counted> counts;
    for (xcb_window_t window : windows) {
        std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void*)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), std::free);
        if (!geometry) continue;
        counts[window] = Counted{geometry->width, geometry->height, 0};
        xcb_damage_create(c, xcb_generate_id(c), window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    xcb_flush(c);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (std::chrono::steady_clock::now() < end) {
        poll(&fd, 1, 50);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                // One request may damage several rectangles: the last report
                // of a series comes without the "more" bit.
                if ((notify->level & 0x80) == 0) ++counts[notify->drawable].reports;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) return 1;
    }
    for (const auto& [window, counted] : counts)
        if (counted.reports > 0)
            std::printf("0x%08x %ux%u %.1f\n", window, counted.width, counted.height,
                        static_cast<double>(counted.reports) / seconds);
    xcb_disconnect(c);
    return 0;
}
