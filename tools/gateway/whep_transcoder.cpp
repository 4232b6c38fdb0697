#include "whep_transcoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

namespace zevrin::gateway {
namespace {
// Device frames waiting for the decoder: a transcoder this far behind drops
// the oldest (its sessions see a hole until the next key frame out).
constexpr guint64 kMaxQueuedBytes = 8 * 1024 * 1024;
// A picture that is not a key frame: any video type but FRAME_TYPE_KEY.
constexpr int32_t kFrameTypeDelta = 2;
}  // namespace

bool WhepTranscoder::start(const TranscodeSettings& settings, FrameSink onFrame, std::string& error) {
    onFrame_ = std::move(onFrame);
    // One picture at most between decoder and encoder: a slow encoder drops
    // pictures rather than adding delay. Parameter sets go with every key
    // frame (repeat-headers) so that any session can start at any key frame.
    const std::string description =
        "appsrc name=src is-live=true do-timestamp=true format=time block=false leaky-type=downstream max-bytes=" +
        std::to_string(kMaxQueuedBytes) +
        " caps=video/x-h265,stream-format=byte-stream,alignment=au"
        " ! h265parse ! libde265dec ! videoconvert"
        " ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0 max-size-time=0"
        " ! x264enc name=enc tune=zerolatency speed-preset=ultrafast option-string=repeat-headers=1 key-int-max=" +
        std::to_string(settings.keyInterval) + " bitrate=" + std::to_string(settings.kbps) +
        " ! video/x-h264,stream-format=byte-stream,alignment=au"
        " ! appsink name=sink sync=false emit-signals=true max-buffers=8 drop=true";
    GError* e = nullptr;
    pipeline_.reset(gst_parse_launch(description.c_str(), &e));
    if (!pipeline_ || e != nullptr) {
        error = std::string("cannot build the transcoder (libde265dec and x264enc are needed): ") +
                (e != nullptr ? e->message : "unknown error");
        if (e != nullptr) g_error_free(e);
        return false;
    }
    source_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
    encoder_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "enc"));
    GstOwner<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
    g_signal_connect(sink.get(), "new-sample", G_CALLBACK(&WhepTranscoder::OnSample), this);
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = "the transcoder does not start";
        return false;
    }
    return true;
}

WhepTranscoder::~WhepTranscoder() {
    // Joins the streaming threads: no OnSample runs once this returns.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void WhepTranscoder::push(const FrameInfo& f) {
    if (!source_ || f.length <= 0 || f.type == FRAME_TYPE_AUDIO) return;
    const bool key = f.type == FRAME_TYPE_KEY;
    if (!started_ && !key) return;
    started_ = true;
    GstBuffer* buffer = gst_buffer_new_memdup(f.data, static_cast<gsize>(f.length));
    if (!key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
}

void WhepTranscoder::requestKeyFrame() {
    if (!encoder_) return;
    GstOwner<GstPad> pad(gst_element_get_static_pad(encoder_.get(), "src"));
    gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

GstFlowReturn WhepTranscoder::OnSample(GstElement* sink, void* self) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        FrameInfo frame{};
        frame.type = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) ? kFrameTypeDelta : FRAME_TYPE_KEY;
        frame.length = static_cast<int32_t>(map.size);
        frame.data = map.data;
        static_cast<WhepTranscoder*>(self)->onFrame_(frame);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace zevrin::gateway
