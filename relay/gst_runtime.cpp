/*
 * Initialises GStreamer once per process and remembers the outcome, so every later call reports
 * the same start failure. It then checks that each named element factory is installed.
 */
#include "relay/gst_runtime.h"

#include <gst/gst.h>

#include <mutex>

namespace zevrin {

bool StartGstreamer(std::initializer_list<const char*> elements, std::string& error) {
    static std::once_flag once;
    static bool started = false;
    static std::string startError;
    std::call_once(once, [] {
        GError* e = nullptr;
        started = gst_init_check(nullptr, nullptr, &e) == TRUE;
        if (!started) startError = std::string("GStreamer did not start: ") + (e ? e->message : "unknown error");
        if (e != nullptr) g_error_free(e);
    });
    if (!started) {
        error = startError;
        return false;
    }
    for (const char* name : elements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (factory == nullptr) {
            error = std::string("GStreamer element ") + name +
                    " is missing (install gstreamer1.0-plugins-base, -good and -bad)";
            return false;
        }
        // The factory is only probed for, so the reference from the lookup is dropped at once.
        gst_object_unref(factory);
    }
    return true;
}

}  // namespace zevrin
