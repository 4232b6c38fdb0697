/*
 * Turns a device stream description into the StreamFormat the muxer compares and packs by, and
 * puts it into words for messages. FromInfo resets fields that carry nothing (the video codec and
 * size without video, the rate and channels without a readable audio codec), so the defaulted
 * equality sees only real format changes.
 */
#include "mux/stream_format.h"

namespace zevrin {

StreamFormat StreamFormat::FromInfo(const StreamInfo& info) {
    StreamFormat f;
    f.hasVideo = info.hasVideo == 1;
    // Codec number 1 is HEVC; every other number is taken as H.264.
    f.videoCodec = info.videoCodec == 1 ? VideoCodec::Hevc : VideoCodec::H264;
    f.width = f.hasVideo ? info.width : 0;
    f.height = f.hasVideo ? info.height : 0;
    // Without video the codec and size are reset, so two descriptions without video compare equal
    // whatever else they carried.
    if (!f.hasVideo) f.videoCodec = VideoCodec::H264;
    // A sample rate of 0 or below, or an audio codec number other than 0, 1 or 2, leaves
    // audioCodec None, and the rate and channels then stay 0.
    if (info.sampleRate > 0) {
        switch (info.audioCodec) {
            case 0:
                f.audioCodec = AudioCodec::G711MuLaw;
                break;
            case 1:
                f.audioCodec = AudioCodec::G711ALaw;
                break;
            case 2:
                f.audioCodec = AudioCodec::Aac;
                break;
            default:
                f.audioCodec = AudioCodec::None;
                break;
        }
    }
    if (f.hasAudio()) {
        f.sampleRate = info.sampleRate;
        f.channels = info.channelMode == 0 ? 1 : 2;
    }
    return f;
}

const char* VideoCodecName(VideoCodec codec) { return codec == VideoCodec::Hevc ? "HEVC" : "H.264"; }

const char* AudioCodecName(AudioCodec codec) {
    switch (codec) {
        case AudioCodec::G711MuLaw:
            return "G.711 mu-law";
        case AudioCodec::G711ALaw:
            return "G.711 A-law";
        case AudioCodec::Aac:
            return "AAC";
        case AudioCodec::None:
            break;
    }
    return "none";
}

std::string StreamFormat::describe() const {
    std::string text;
    if (hasVideo) {
        text = std::to_string(width) + "x" + std::to_string(height) + " " + VideoCodecName(videoCodec);
    } else {
        text = "no video";
    }
    if (hasAudio()) {
        text += std::string(", audio ") + AudioCodecName(audioCodec) + " " + std::to_string(sampleRate) + " Hz " +
                (channels == 1 ? "mono" : "stereo");
    } else {
        text += ", no audio";
    }
    return text;
}

}  // namespace zevrin
