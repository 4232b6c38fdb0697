/*
 * Maps a device stream format onto what the RTSP pipeline can carry, and renders that choice as a
 * launch description. For picks the audio path: AAC passed on, G.711 payloaded directly only at
 * 8000 Hz mono, and otherwise re-encoded. launch builds one appsrc, parser and payloader branch
 * per track inside parentheses. The payloaders are named pay0, pay1 in track order.
 */
#include "relay/relay_format.h"

#include <cstdio>

namespace zevrin {
namespace {

// Lowercase hex, two digits per byte, for the codec_data buffer in the caps; e.g. the bytes 0x12
// 0x10 give "1210".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// A live source we stamp ourselves; the rest is set when a media is made.
std::string Source(const char* name, const std::string& caps) {
    return std::string("appsrc name=") + name + " is-live=true format=time do-timestamp=false caps=\"" + caps + "\"";
}

}  // namespace

RelayFormat RelayFormat::For(const StreamFormat& format) {
    RelayFormat r;
    r.hasVideo = format.hasVideo;
    r.videoCodec = format.videoCodec;
    r.sampleRate = format.sampleRate;
    r.channels = format.channels;
    switch (format.audioCodec) {
        case AudioCodec::None:
            r.audio = RelayAudio::None;
            break;
        case AudioCodec::Aac:
            r.audio = RelayAudio::Aac;
            break;
        case AudioCodec::G711MuLaw:
        case AudioCodec::G711ALaw: {
            // E.g. 8000 Hz stereo mu-law fails this test and becomes AacReencoded.
            const bool payloadable = format.sampleRate == 8000 && format.channels == 1;
            if (!payloadable) {
                r.audio = RelayAudio::AacReencoded;
            } else {
                r.audio = format.audioCodec == AudioCodec::G711MuLaw ? RelayAudio::Pcmu : RelayAudio::Pcma;
            }
            break;
        }
    }
    // Zeroed without audio, so two formats that differ only in unused rate or channels compare
    // equal with operator==.
    if (r.audio == RelayAudio::None) r.sampleRate = r.channels = 0;
    return r;
}

std::string RelayFormat::launch() const {
    std::string text = "(";
    int pay = 0;
    if (hasVideo) {
        if (videoCodec == VideoCodec::Hevc) {
            text += " " + Source("video", "video/x-h265,stream-format=byte-stream,alignment=au") +
                    " ! h265parse ! rtph265pay config-interval=-1";
        } else {
            text += " " + Source("video", "video/x-h264,stream-format=byte-stream,alignment=au") +
                    " ! h264parse ! rtph264pay config-interval=-1";
        }
        // Video, when present, is pay0 with dynamic payload type 96; config-interval=-1 above
        // sends the parameter sets with every key frame.
        text += " name=pay" + std::to_string(pay) + " pt=" + std::to_string(96 + pay);
        ++pay;
    }
    // A caps suffix shared by every audio branch, e.g. ",rate=48000,channels=2".
    const std::string rate = ",rate=" + std::to_string(sampleRate) + ",channels=" + std::to_string(channels);
    switch (audio) {
        case RelayAudio::None:
            break;
        case RelayAudio::Aac:
            text += " " + Source("audio", "audio/mpeg,mpegversion=4,stream-format=adts" + rate) +
                    " ! aacparse ! rtpmp4gpay name=pay" + std::to_string(pay) + " pt=" + std::to_string(96 + pay);
            break;
        case RelayAudio::AacReencoded:
            text += " " +
                    Source("audio",
                           "audio/mpeg,mpegversion=4,stream-format=raw,codec_data=(buffer)" + Hex(aacConfig) + rate) +
                    " ! aacparse ! rtpmp4gpay name=pay" + std::to_string(pay) + " pt=" + std::to_string(96 + pay);
            break;
        case RelayAudio::Pcmu:
            // No pt is set for G.711; the PCMU/PCMA payloaders use their own static payload types.
            text += " " + Source("audio", "audio/x-mulaw" + rate) + " ! rtppcmupay name=pay" + std::to_string(pay);
            break;
        case RelayAudio::Pcma:
            text += " " + Source("audio", "audio/x-alaw" + rate) + " ! rtppcmapay name=pay" + std::to_string(pay);
            break;
    }
    return text + " )";
}

}  // namespace zevrin
