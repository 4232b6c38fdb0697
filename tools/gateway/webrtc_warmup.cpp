#include "webrtc_warmup.h"

#include <gst/gst.h>

#include <chrono>
#include <string>

#include "event_log.h"

namespace zevrin::gateway {

void WarmUpWebrtc() {
    gst_init(nullptr, nullptr);
    std::string missing;
    for (const char* name : {"webrtcbin", "nicesrc", "dtlssrtpenc", "srtpenc", "h264parse", "rtph264pay"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (factory == nullptr) {
            missing += std::string(missing.empty() ? "" : ", ") + name;
        } else {
            gst_object_unref(factory);
        }
    }
    if (!missing.empty()) {
        LogLine("whep: unavailable, GStreamer elements missing: " + missing +
                " (packages gstreamer1.0-nice, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-good)");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // The DTLS elements share one certificate per process, made on first use.
    GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr);
    if (dtls != nullptr) {
        gchar* pem = nullptr;
        g_object_get(dtls, "pem", &pem, nullptr);
        g_free(pem);
        gst_object_unref(dtls);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LogLine("whep: ready (DTLS certificate made in " + std::to_string(ms) + " ms)");
}

}  // namespace zevrin::gateway
