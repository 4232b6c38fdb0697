/*
 * Answers one control request according to its command name, and each reply is a status plus
 * KEY=value lines ended by CR LF. Reads answer from one snapshot of the settings store or from
 * fixed source and identity values. SET_VIDEOENC and SET_AUDIOENC change a copy of that snapshot
 * and write it back only after the keys and the encoder check pass. ACTUATOR_MOVE only validates
 * and logs, SYSTEM_RESET restores the store's defaults, and any other name gets a not-implemented
 * reply.
 */
#include "command_handler.h"

#include <cstdlib>

#include "log.h"
#include "media_source.h"

namespace zevrin::device {
namespace {

std::string Line(const char* key, long long value) { return std::string(key) + "=" + std::to_string(value) + "\r\n"; }
std::string Line(const char* key, const std::string& value) { return std::string(key) + "=" + value + "\r\n"; }

// Every refusal is logged and answered with the bad-request status and one ERROR line that carries
// the reason.
std::string Refuse(const std::string& command, const std::string& reason) {
    Log("%s refused: %s", command.c_str(), reason.c_str());
    return FormatReply(kStatusBadRequest, Line("ERROR", reason));
}

}  // namespace

std::string HandleCommand(const RequestHeader& header, const std::string& body, SettingsStore& store,
                          const DeviceIdentity& identity) {
    const std::string& cmd = header.command;
    // The snapshot is taken once, so all values in one reply come from the same state even if the
    // store changes meanwhile.
    const DeviceSettings s = store.get();
    // Keys are found by plain substring search from the start of the reply,
    // so no reply carries a key that contains another of its keys.
    if (cmd == "GET_VIDEOSRC") {
        // These are fixed source values and do not depend on the stored encoder settings.
        return FormatReply(kStatusOk, Line("WIDTH", 1920) + Line("HEIGHT", 1080) + Line("FREQ", 60) + Line("SCAN", 0));
    }
    if (cmd == "GET_SYSINFO") {
        return FormatReply(kStatusOk, Line("SOFTVER", "1.0.0") + Line("HARDVER", "zevrin-virtual-1") +
                                          Line("SERIAL", "ZVD-" + std::to_string(identity.listenPort)) +
                                          Line("MODEL", "zevrin-device"));
    }
    if (cmd == "GET_VIDEOENC") {
        const VideoSettings& v = s.video;
        return FormatReply(kStatusOk, Line("CODEC", v.codec) + Line("WIDTH", v.width) + Line("HEIGHT", v.height) +
                                          Line("BITRATE", v.bitrate) + Line("KEYGOP", v.keygop) +
                                          Line("FRAMERATE", v.framerate) + Line("RC", v.rc) +
                                          Line("QUALITY", v.quality) + Line("PROFILE", v.profile));
    }
    if (cmd == "GET_AUDIOSRC") {
        return FormatReply(kStatusOk, Line("SAMPLES", 48000) + Line("CHANNEL", 2));
    }
    if (cmd == "GET_AUDIOENC") {
        const AudioSettings& a = s.audio;
        return FormatReply(kStatusOk, Line("ENABLE", a.enable) + Line("CODEC", a.codec) + Line("SAMPLES", a.samples) +
                                          Line("BITRATE", a.bitrate) + Line("BITWIDTH", a.bitwidth) +
                                          Line("CHANNEL", a.channel));
    }
    if (cmd == "SET_VIDEOENC") {
        // Starting from the current values means keys missing from the body keep them, and a
        // refused request leaves the store untouched, since setVideo runs only after both checks
        // pass.
        VideoSettings v = s.video;
        std::string error = ApplyVideoKeys(ParseKeyValues(body), v);
        if (!error.empty()) return Refuse(cmd, error);
        if (!VideoEncoderAvailable(v.codec)) return Refuse(cmd, "no encoder for CODEC=" + std::to_string(v.codec));
        store.setVideo(v);
        Log("SET_VIDEOENC: codec %d, %dx%d, %d fps, %d kbit/s, rc %d, keygop %d, quality %d, profile %d", v.codec,
            v.width, v.height, v.framerate, v.bitrate, v.rc, v.keygop, v.quality, v.profile);
        return FormatReply(kStatusOk);
    }
    if (cmd == "SET_AUDIOENC") {
        AudioSettings a = s.audio;
        std::string error = ApplyAudioKeys(ParseKeyValues(body), a);
        if (!error.empty()) return Refuse(cmd, error);
        if (!AudioEncoderAvailable(a.codec)) return Refuse(cmd, "no encoder for CODEC=" + std::to_string(a.codec));
        store.setAudio(a);
        Log("SET_AUDIOENC: enable %d, codec %d, %d Hz, %d channels, %d bits, %d kbit/s", a.enable, a.codec, a.samples,
            a.channel, a.bitwidth, a.bitrate);
        return FormatReply(kStatusOk);
    }
    if (cmd == "ACTUATOR_MOVE") {
        KeyValues kv = ParseKeyValues(body);
        // All three keys are required, and each value must be a whole base-10 number from -100000
        // to 100000: "12abc" fails because end stops at 'a', and an empty value fails because end
        // does not move.
        int values[3] = {};
        const char* keys[3] = {"ID", "ORIENT", "ANGLE"};
        for (int i = 0; i < 3; ++i) {
            auto it = kv.find(keys[i]);
            char* end = nullptr;
            if (it == kv.end()) return Refuse(cmd, std::string(keys[i]) + " missing");
            long v = std::strtol(it->second.c_str(), &end, 10);
            if (end == it->second.c_str() || *end != '\0' || v < -100000 || v > 100000) {
                return Refuse(cmd, std::string(keys[i]) + " is not a number");
            }
            values[i] = static_cast<int>(v);
        }
        // The values are only logged; nothing is moved and no setting changes.
        Log("ACTUATOR_MOVE: actuator %d, orientation %d, angle %d", values[0], values[1], values[2]);
        return FormatReply(kStatusOk);
    }
    if (cmd == "SYSTEM_RESET") {
        store.reset();
        Log("SYSTEM_RESET: settings back to their defaults, streams dropped");
        return FormatReply(kStatusOk);
    }
    Log("unknown command %s refused", cmd.c_str());
    // Unknown names get the not-implemented status rather than bad request, together with an ERROR
    // line.
    return FormatReply(kStatusNotImplemented, Line("ERROR", "unknown command"));
}

}  // namespace zevrin::device
