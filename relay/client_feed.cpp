/*
 * Feeds one client's appsrc elements from a shared buffer. Each push copies the buffer and
 * restamps it relative to startClock, which prime or the first opening frame calls. started_ and
 * videoStarted_ decide what is dropped until then.
 */
#include "relay/client_feed.h"

#include <gst/app/gstappsrc.h>

namespace zevrin {
namespace {
// A client that stops reading holds at most this much per source.
constexpr guint64 kSourceQueueBytes = 8u << 20;
}  // namespace

ClientFeed::ClientFeed(GstElement* video, GstElement* audio, bool hasVideo)
    : video_(video ? GST_ELEMENT(gst_object_ref(video)) : nullptr),
      audio_(audio ? GST_ELEMENT(gst_object_ref(audio)) : nullptr),
      hasVideo_(hasVideo) {}

ClientFeed::~ClientFeed() {
    if (video_ != nullptr) gst_object_unref(video_);
    if (audio_ != nullptr) gst_object_unref(audio_);
}

void ClientFeed::Configure(GstElement* source) {
    GstAppSrc* app = GST_APP_SRC(source);
    // Up to 8 MiB is queued per source; when full, the leaky type drops the oldest queued buffers,
    // and with block off a push never waits.
    gst_app_src_set_max_bytes(app, kSourceQueueBytes);
    gst_app_src_set_leaky_type(app, GST_APP_LEAKY_TYPE_DOWNSTREAM);
    g_object_set(source, "block", FALSE, nullptr);
}

void ClientFeed::push(MediaKind kind, GstBuffer* shared, int64_t ptsUs, bool key, int64_t durationUs) {
    GstElement* source = kind == MediaKind::Video ? video_ : audio_;
    if (source == nullptr) return;
    if (!started_) {
        // With video, only a key frame opens the feed; without video, any audio frame does.
        const bool opens = hasVideo_ ? (kind == MediaKind::Video && key) : kind == MediaKind::Audio;
        if (!opens) return;
        startClock(source, ptsUs);
    }
    // After prime the clock runs, but video still waits here for a key frame.
    if (kind == MediaKind::Video && !videoStarted_) {
        if (!key) return;
        videoStarted_ = true;
    }
    // Audio from before the client's first picture is left out.
    if (ptsUs < startUs_) return;
    GstBuffer* buffer = gst_buffer_copy(shared);
    // For example, startUs_ 1,000,000, ptsUs 1,040,000 and startRunning_ 5 s give a stamp of 5.04
    // s.
    GST_BUFFER_PTS(buffer) = startRunning_ + static_cast<GstClockTime>(ptsUs - startUs_) * GST_USECOND;
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    GST_BUFFER_DURATION(buffer) =
        durationUs > 0 ? static_cast<GstClockTime>(durationUs) * GST_USECOND : GST_CLOCK_TIME_NONE;
    if (kind == MediaKind::Video && !key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);  // takes the buffer
}

void ClientFeed::prime(GstBuffer* key, int64_t nowUs) {
    if (video_ == nullptr || key == nullptr || videoStarted_) return;
    startClock(video_, nowUs);
    GstBuffer* buffer = gst_buffer_copy(key);
    GST_BUFFER_PTS(buffer) = startRunning_;
    GST_BUFFER_DTS(buffer) = startRunning_;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(video_), buffer);  // takes the buffer
}

void ClientFeed::startClock(GstElement* source, int64_t ptsUs) {
    started_ = true;
    startUs_ = ptsUs;
    // Stamps continue from the media's running time now, so they are
    // neither late nor early for its clock.
    const GstClockTime now = gst_element_get_current_running_time(source);
    // Without a valid running time the stamps start from zero.
    startRunning_ = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
}

}  // namespace zevrin
