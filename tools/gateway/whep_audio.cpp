#include "whep_audio.h"

namespace zevrin::gateway {
namespace {

std::string Rtp(const char* encoding, int clockRate, int pt) {
    return std::string(" ! application/x-rtp,media=audio,encoding-name=") + encoding +
           ",clock-rate=" + std::to_string(clockRate) + ",payload=" + std::to_string(pt);
}

// Frames wait here when the browser is slow; the oldest go first. Bounded in
// bytes: a time bound counts from 0 until the first buffer leaves, and the
// sound starts with the picture's first key frame, seconds after the start.
const char* const kToWebrtc =
    " ! queue leaky=downstream max-size-buffers=0 max-size-time=0 "
    "max-size-bytes=262144 ! webrtc.";

}  // namespace

WhepAudio ChooseWhepAudio(const StreamFormat& device, const WhepOffer& offer) {
    WhepAudio a;
    a.summary = "none";
    if (!device.hasAudio() || !offer.audio || device.sampleRate <= 0 || device.channels <= 0) return a;
    const std::string rate =
        ",rate=" + std::to_string(device.sampleRate) + ",channels=" + std::to_string(device.channels);
    const std::string source =
        "appsrc name=audio is-live=true do-timestamp=true format=time block=false "
        "leaky-type=downstream max-bytes=262144 caps=";
    const bool narrow = device.sampleRate == 8000 && device.channels == 1;
    const bool mulaw = device.audioCodec == AudioCodec::G711MuLaw;
    if (device.isG711() && narrow) {
        const int pt = mulaw ? offer.pcmuPayload : offer.pcmaPayload;
        if (pt >= 0) {
            a.branch = source + (mulaw ? "audio/x-mulaw" : "audio/x-alaw") + rate +
                       (mulaw ? " ! rtppcmupay" : " ! rtppcmapay") + " pt=" + std::to_string(pt) +
                       Rtp(mulaw ? "PCMU" : "PCMA", 8000, pt) + kToWebrtc;
            a.summary = mulaw ? "G.711 as PCMU" : "G.711 as PCMA";
            return a;
        }
    }
    if (offer.opusPayload < 0) return a;
    std::string decode;
    switch (device.audioCodec) {
        case AudioCodec::Aac:
            decode = "audio/mpeg,mpegversion=4,stream-format=adts" + rate + " ! aacparse ! faad";
            a.summary = "AAC as Opus";
            break;
        case AudioCodec::G711MuLaw:
            decode = "audio/x-mulaw" + rate + " ! mulawdec";
            a.summary = "G.711 as Opus";
            break;
        case AudioCodec::G711ALaw:
            decode = "audio/x-alaw" + rate + " ! alawdec";
            a.summary = "G.711 as Opus";
            break;
        case AudioCodec::None:
            return a;
    }
    const std::string pt = std::to_string(offer.opusPayload);
    a.branch = source + decode + " ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=" + pt +
               Rtp("OPUS", 48000, offer.opusPayload) + kToWebrtc;
    return a;
}

}  // namespace zevrin::gateway
