#include "whep_session.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <vector>

namespace zevrin::gateway {
namespace {

// A browser this far behind loses pictures until the next key frame.
constexpr guint64 kMaxQueuedBytes = 4 * 1024 * 1024;
// A playing browser sends RTCP reports every second or so; one silent this
// long has gone (closed tab, lost network) without a DELETE. ICE alone would
// not tell: libnice here does not check consent.
constexpr auto kSilenceLimit = std::chrono::seconds(6);

// ICE and DTLS take well under a second on a LAN; an answer not taken up by
// then (a client that POSTed and went, or cannot reach any candidate) is let go.
constexpr auto kConnectLimit = std::chrono::seconds(15);

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Every address of this host, loopback included: libnice leaves loopback
// out by itself, and once one address is given it uses only those given.
std::vector<std::string> LocalAddresses() {
    std::vector<std::string> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return {};  // libnice then finds what it can itself
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char host[NI_MAXHOST];
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(a->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        const std::string text = host;
        if (text.find('%') != std::string::npos) continue;  // IPv6 link-local
        list.push_back(text);
    }
    freeifaddrs(all);
    return list;
}

// Waits for `promise` (webrtcbin always answers it); the reply's "error", if any.
std::string PromiseError(GstPromise* promise) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return "no reply";
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply == nullptr || !gst_structure_has_field(reply, "error")) return {};
    GError* e = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
    std::string text = e != nullptr ? e->message : "error";
    if (e != nullptr) g_error_free(e);
    return text;
}

}  // namespace

WhepSession::WhepSession(std::string id, std::function<void(const std::string&)> say)
    : id_(std::move(id)), say_(std::move(say)) {}

WhepSession::~WhepSession() {
    if (pipeline_ != nullptr) {
        // Its end is no news: nothing of it is told any more.
        if (webrtc_ != nullptr) g_signal_handlers_disconnect_by_data(webrtc_, this);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    if (webrtc_ != nullptr) gst_object_unref(webrtc_);
    if (source_ != nullptr) gst_object_unref(source_);
    if (audioSource_ != nullptr) gst_object_unref(audioSource_);
}

bool WhepSession::answer(const std::string& offerSdp, const WhepOffer& offer, const WhepAudio& audio,
                         std::chrono::milliseconds timeout, std::string& answerSdp, std::string& error) {
    const std::string pt = std::to_string(offer.h264Payload);
    // The picture's SSRC is set here, so that the answer names it (a=ssrc):
    // Chromium drops the first packets of an SSRC it was not told of, the
    // session's first key frame with them, and then waits for the device's next.
    const std::string ssrc = std::to_string(g_random_int());
    // Payload type as offered; the profile is left to the offer (browsers
    // decode the device's profile under the payload type they offered).
    const std::string description =
        "webrtcbin name=webrtc bundle-policy=max-bundle "
        "appsrc name=src is-live=true do-timestamp=true format=time block=false leaky-type=downstream max-bytes=" +
        std::to_string(kMaxQueuedBytes) +
        " caps=video/x-h264,stream-format=byte-stream,alignment=au"
        " ! h264parse config-interval=-1 ! rtph264pay aggregate-mode=zero-latency pt=" +
        pt + " ssrc=" + ssrc + " ! application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=" + pt +
        ",ssrc=(uint)" + ssrc +
        // Bounded in bytes, not time: a queue's time level counts from 0 until
        // its first buffer leaves, so a first key frame that came more than the
        // bound after the start lost its first packets and the browser waited
        // for the device's next key frame.
        " ! queue leaky=downstream max-size-buffers=0 max-size-time=0 max-size-bytes=" +
        std::to_string(kMaxQueuedBytes) + " ! webrtc. " + audio.branch;
    GError* e = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &e);
    if (pipeline_ == nullptr || e != nullptr) {
        error = std::string("cannot build the WebRTC pipeline: ") + (e ? e->message : "unknown error");
        if (e != nullptr) g_error_free(e);
        return false;
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "webrtc");
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    if (keyFrameWanted_) {
        // webrtcbin turns the browser's PLI and FIR into an upstream force-key-unit event.
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &WhepSession::OnUpstreamEvent, this, nullptr);
        gst_object_unref(pad);
    }
    audioSource_ = gst_bin_get_by_name(GST_BIN(pipeline_), "audio");
    GObject* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    if (agent != nullptr) {
        for (const std::string& address : LocalAddresses()) {
            gboolean added = FALSE;
            g_signal_emit_by_name(agent, "add-local-ip-address", address.c_str(), &added);
        }
        g_object_unref(agent);
    }
    // Nobody reads this pipeline's bus: its messages are dropped there, an error ends the session.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &WhepSession::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&WhepSession::OnGathering), this);
    g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&WhepSession::OnConnection), this);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = "the WebRTC pipeline does not start";
        return false;
    }

    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(offerSdp.c_str(), &sdp);
    GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-remote-description", remote, promise);
    error = PromiseError(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(remote);
    if (!error.empty()) {
        error = "the offer is refused: " + error;
        return false;
    }

    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
    error = PromiseError(promise);
    GstWebRTCSessionDescription* local = nullptr;
    if (error.empty()) {
        gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local,
                          nullptr);
    }
    gst_promise_unref(promise);
    if (local == nullptr) {
        error = "no answer to the offer: " + (error.empty() ? std::string("unknown error") : error);
        return false;
    }
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-local-description", local, promise);
    error = PromiseError(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(local);
    if (!error.empty()) return false;

    {
        std::unique_lock lock(mutex_);
        if (!gathered_.wait_for(lock, timeout, [this] { return gatheringDone_; })) {
            error = "ICE gathering did not complete";
            return false;
        }
    }
    // The local description now holds every candidate.
    GstWebRTCSessionDescription* complete = nullptr;
    g_object_get(webrtc_, "local-description", &complete, nullptr);
    if (complete == nullptr) {
        error = "no local description";
        return false;
    }
    gchar* text = gst_sdp_message_as_text(complete->sdp);
    answerSdp = text;
    g_free(text);
    gst_webrtc_session_description_free(complete);
    answeredAt_ = std::chrono::steady_clock::now();
    listenForPeer();
    return true;
}

void WhepSession::listenForPeer() {
    // Everything from the browser enters through libnice's source elements inside webrtcbin.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc_));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == "nicesrc") {
            GstPad* pad = gst_element_get_static_pad(element, "src");
            if (pad != nullptr) {
                gst_pad_add_probe(
                    pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &WhepSession::OnReceived, this, nullptr);
                gst_object_unref(pad);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

GstPadProbeReturn WhepSession::OnReceived(GstPad*, GstPadProbeInfo*, void* self) {
    static_cast<WhepSession*>(self)->heardAt_ = Now();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn WhepSession::OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, void* self) {
    if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
        static_cast<WhepSession*>(self)->keyFrameWanted_();
    return GST_PAD_PROBE_OK;
}

void WhepSession::OnGathering(GstElement* webrtc, void*, void* self) {
    auto* s = static_cast<WhepSession*>(self);
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    std::lock_guard lock(s->mutex_);
    s->gatheringDone_ = true;
    s->gathered_.notify_all();
}

GstBusSyncReply WhepSession::OnBusMessage(GstBus*, GstMessage* message, void* self) {
    auto* s = static_cast<WhepSession*>(self);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && !s->ended_.exchange(true)) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        s->say_("whep session " + s->id_ + " error: " + (e != nullptr ? e->message : "unknown"));
        if (e != nullptr) g_error_free(e);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void WhepSession::OnConnection(GstElement* webrtc, void*, void* self) {
    auto* s = static_cast<WhepSession*>(self);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !s->connected_.exchange(true)) {
        s->heardAt_ = Now();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s->answeredAt_)
                .count();
        s->say_("whep session " + s->id_ + " connected (" + std::to_string(ms) + " ms after the answer)");
    } else if ((state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) &&
               !s->ended_.exchange(true)) {
        s->say_(std::string("whep session ") + s->id_ + " connection " +
                (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ? "failed" : "closed"));
    }
}

void WhepSession::end(const std::string& why) {
    if (!ended_.exchange(true)) say_("whep session " + id_ + " ended: " + why);
}

void WhepSession::push(const FrameInfo& f) {
    if (!connected_ && !ended_ && std::chrono::steady_clock::now() - answeredAt_ > kConnectLimit) {
        end("not connected " + std::to_string(kConnectLimit.count()) + " s after the answer");
    }
    if (!connected_ || ended_ || f.length <= 0) return;
    if (std::chrono::steady_clock::duration(Now() - heardAt_) > kSilenceLimit && !ended_.exchange(true)) {
        say_("whep session " + id_ + ": nothing from the browser for " + std::to_string(kSilenceLimit.count()) +
             " s, gone");
        return;
    }
    if (f.type == FRAME_TYPE_AUDIO) {
        // Sound goes with the picture; a slow browser's oldest sound is dropped by the appsrc.
        if (audioSource_ != nullptr && started_) {
            gst_app_src_push_buffer(GST_APP_SRC(audioSource_),
                                    gst_buffer_new_memdup(f.data, static_cast<gsize>(f.length)));
        }
        return;
    }
    const bool key = f.type == FRAME_TYPE_KEY;
    if (!started_) {
        if (!key) return;
        started_ = true;
    }
    guint64 queued = 0;
    g_object_get(source_, "current-level-bytes", &queued, nullptr);
    if (queued + static_cast<guint64>(f.length) > kMaxQueuedBytes) {
        started_ = false;  // behind: the next key frame starts it again
        return;
    }
    GstBuffer* buffer = gst_buffer_new_memdup(f.data, static_cast<gsize>(f.length));
    if (!key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
}

}  // namespace zevrin::gateway
