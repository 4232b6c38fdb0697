// info, get, set, actuator, reset: one synchronous exchange each.
#include <cctype>
#include <cstdio>

#include "commands.h"
#include "tools/common/record_fields.h"

namespace zevrin::cli {
namespace {

// Lowercases byte by byte through unsigned char, so a set key such as Bitrate becomes bitrate
// before it is compared with the field names.
std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Splits off --json; every other word is returned in `rest`.
bool TakeJson(const std::vector<std::string>& args, std::vector<std::string>& rest) {
    // --json may appear anywhere and any number of times. The other words keep their order.
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") {
            json = true;
        } else {
            rest.push_back(a);
        }
    }
    return json;
}

struct Target {
    const char* name;
    const char* command;  // the device command, for messages
    int32_t code;
};

// RunInfo picks entries by index, so reordering this table changes which record each of its parts
// reads.
constexpr Target kGetTargets[] = {
    {"video", "GET_VIDEOENC", NETSDK_CFG_GET_VIDEOENC},    {"audio", "GET_AUDIOENC", NETSDK_CFG_GET_AUDIOENC},
    {"videosrc", "GET_VIDEOSRC", NETSDK_CFG_GET_VIDEOSRC}, {"audiosrc", "GET_AUDIOSRC", NETSDK_CFG_GET_AUDIOSRC},
    {"sysinfo", "GET_SYSINFO", NETSDK_CFG_GET_SYSINFO},
};

// Any nonzero result, whether a refusal or a timeout, gives this one message and exit code 1.
int Failed(const GlobalOptions& g, const char* command) {
    return DeviceError("the device at " + DeviceName(g) + " refused " + command + " or could not be reached");
}

// Reads the record of `target` into `fields`' record.
bool Read(NetSession* s, const GlobalOptions& g, const Target& t, void* record) {
    // The caller must pass a struct whose layout matches t.code; the timeout comes from the global
    // options.
    return HDMI_NETSDK_GetConfig(s, t.code, record, 0, g.timeoutMs) == 0;
}

}  // namespace

int RunInfo(const CommandContext& c) {
    std::vector<std::string> rest;
    const bool json = TakeJson(c.args, rest);
    if (!rest.empty()) return UsageError("info takes no arguments", "info");
    // The session is opened only after the arguments are checked, so a usage error never touches
    // the network.
    DeviceSession session(c.global);
    SystemInfo sys{};
    VideoSourceInfo vsrc{};
    AudioSourceInfo asrc{};
    VideoEncoderConfig venc{};
    AudioEncoderConfig aenc{};
    // Each part ties a record to its field list, so one loop reads all five records and another
    // prints them.
    struct Part {
        const Target& target;
        void* record;
        std::vector<Field> fields;
    } parts[] = {
        {kGetTargets[4], &sys, FieldsOf(sys)},   {kGetTargets[2], &vsrc, FieldsOf(vsrc)},
        {kGetTargets[3], &asrc, FieldsOf(asrc)}, {kGetTargets[0], &venc, FieldsOf(venc)},
        {kGetTargets[1], &aenc, FieldsOf(aenc)},
    };
    for (auto& p : parts) {
        // Stops at the first failed read, before anything is printed.
        if (!Read(session.get(), c.global, p.target, p.record)) return Failed(c.global, p.target.command);
    }
    if (json) {
        // ordered_json keeps insertion order, so the keys come out as device, sysinfo, videosrc,
        // audiosrc, video, audio.
        nlohmann::ordered_json out = {{"device", DeviceName(c.global)}};
        for (auto& p : parts) out[p.target.name] = ToJson(p.fields);
        std::printf("%s\n", DumpJson(out).c_str());
        return kExitOk;
    }
    std::printf("device     %s\n", DeviceName(c.global).c_str());
    std::printf("model      %s (serial %s)\n", sys.model, sys.serial);
    std::printf("software   %s, hardware %s\n", sys.softver, sys.hardver);
    std::printf("input      video %dx%d freq %d scan %d; audio %d Hz, channel %d\n", vsrc.width, vsrc.height, vsrc.freq,
                vsrc.scan, asrc.samples, asrc.channel);
    // A codec of 1 prints as HEVC; every other value prints as H.264.
    std::printf("video      %s %dx%d at %d fps, %d kbit/s, rc %d, key frame every %d, quality %d, profile %d\n",
                venc.codec == 1 ? "HEVC" : "H.264", venc.width, venc.height, venc.framerate, venc.bitrate, venc.rc,
                venc.keygop, venc.quality, venc.profile);
    static const char* kAudioCodecs[] = {"G.711 mu-law", "G.711 A-law", "AAC"};
    // The codec indexes the table only after the 0..2 check; any other value prints as unknown
    // codec.
    std::printf("audio      %s, %s, %d Hz, channel %d, %d bits, %d kbit/s\n", aenc.enable ? "on" : "off",
                aenc.codec >= 0 && aenc.codec <= 2 ? kAudioCodecs[aenc.codec] : "unknown codec", aenc.samples,
                aenc.channel, aenc.bitwidth, aenc.bitrate);
    return kExitOk;
}

int RunGet(const CommandContext& c) {
    std::vector<std::string> rest;
    const bool json = TakeJson(c.args, rest);
    if (rest.size() != 1) return UsageError("get needs one of video, audio, videosrc, audiosrc, sysinfo", "get");
    const Target* target = nullptr;
    // The loop does not break, but the names are distinct, so at most one entry matches.
    for (const Target& t : kGetTargets) {
        if (rest[0] == t.name) target = &t;
    }
    if (!target) return UsageError("get: unknown record '" + rest[0] + "'", "get");
    DeviceSession session(c.global);
    VideoEncoderConfig venc{};
    AudioEncoderConfig aenc{};
    VideoSourceInfo vsrc{};
    AudioSourceInfo asrc{};
    SystemInfo sys{};
    void* record = nullptr;
    std::vector<Field> fields;
    // Chooses the struct whose layout matches the command code. sysinfo falls to the default
    // because it is the only code left in the table.
    switch (target->code) {
        case NETSDK_CFG_GET_VIDEOENC:
            record = &venc, fields = FieldsOf(venc);
            break;
        case NETSDK_CFG_GET_AUDIOENC:
            record = &aenc, fields = FieldsOf(aenc);
            break;
        case NETSDK_CFG_GET_VIDEOSRC:
            record = &vsrc, fields = FieldsOf(vsrc);
            break;
        case NETSDK_CFG_GET_AUDIOSRC:
            record = &asrc, fields = FieldsOf(asrc);
            break;
        default:
            record = &sys, fields = FieldsOf(sys);
            break;
    }
    if (!Read(session.get(), c.global, *target, record)) return Failed(c.global, target->command);
    if (json) {
        std::printf("%s\n", DumpJson(ToJson(fields)).c_str());
    } else {
        std::fputs(FormatText(fields).c_str(), stdout);
    }
    return kExitOk;
}

int RunSet(const CommandContext& c) {
    // args[0] names the record and each later word is one assignment, e.g. set video bitrate=4000
    // framerate=30.
    if (c.args.size() < 2) return UsageError("set needs video or audio and at least one KEY=VALUE", "set");
    const std::string& what = c.args[0];
    VideoEncoderConfig venc{};
    AudioEncoderConfig aenc{};
    std::vector<Field> fields;
    int32_t getCode = 0, setCode = 0;
    const char *getName = nullptr, *setName = nullptr;
    if (what == "video") {
        fields = FieldsOf(venc), getCode = NETSDK_CFG_GET_VIDEOENC, setCode = NETSDK_CFG_SET_VIDEOENC;
        getName = "GET_VIDEOENC", setName = "SET_VIDEOENC";
    } else if (what == "audio") {
        fields = FieldsOf(aenc), getCode = NETSDK_CFG_GET_AUDIOENC, setCode = NETSDK_CFG_SET_AUDIOENC;
        getName = "GET_AUDIOENC", setName = "SET_AUDIOENC";
    } else {
        return UsageError("set: '" + what + "' is not video or audio", "set");
    }
    // Check every assignment before talking to the device.
    struct Change {
        int32_t* target;
        int32_t value;
    };
    std::vector<Change> changes;
    for (size_t i = 1; i < c.args.size(); ++i) {
        const std::string& word = c.args[i];
        const size_t eq = word.find('=');
        if (eq == std::string::npos) return UsageError("set: '" + word + "' is not KEY=VALUE", "set");
        const std::string key = Lower(word.substr(0, eq));
        long long value = 0;
        // Values are bounded to the int32 range here, so the cast at push_back keeps them exact.
        if (!ParseInt(word.substr(eq + 1), INT32_MIN, INT32_MAX, value)) {
            return UsageError("set: the value of " + key + " is not a whole number", "set");
        }
        Field* found = nullptr;
        // Each field's number points into venc or aenc, so a change later writes straight into the
        // record that is sent. If a key is repeated, the last word wins because changes are
        // applied in order.
        for (Field& f : fields) {
            if (key == f.name) found = &f;
        }
        if (!found) {
            std::string known;
            // The message lists every key of the chosen record, separated by commas.
            for (const Field& f : fields) known += std::string(known.empty() ? "" : ", ") + f.name;
            return UsageError("set " + what + ": unknown key '" + key + "' (keys: " + known + ")", "set");
        }
        changes.push_back({found->number, static_cast<int32_t>(value)});
    }
    DeviceSession session(c.global);
    // At this point what can only be video or audio, because any other word has already returned a
    // usage error.
    void* record = what == "video" ? static_cast<void*>(&venc) : static_cast<void*>(&aenc);
    // The device takes whole records: read, change, write back.
    if (HDMI_NETSDK_GetConfig(session.get(), getCode, record, 0, c.global.timeoutMs) != 0) {
        return Failed(c.global, getName);
    }
    // Changes are applied only after a successful read, so fields not named keep the device's
    // current values.
    for (const Change& ch : changes) *ch.target = ch.value;
    if (HDMI_NETSDK_SetConfig(session.get(), setCode, record, 0, c.global.timeoutMs) != 0) {
        return Failed(c.global, setName);
    }
    // Prints the record as it was sent, taken from local memory rather than read back from the
    // device.
    std::fputs(FormatText(fields).c_str(), stdout);
    return kExitOk;
}

int RunActuator(const CommandContext& c) {
    // Exactly three whole numbers are needed: id, orientation and angle, in that order.
    if (c.args.size() != 3) return UsageError("actuator needs ID ORIENT ANGLE", "actuator");
    long long v[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!ParseInt(c.args[i], INT32_MIN, INT32_MAX, v[i])) {
            return UsageError("actuator: '" + c.args[i] + "' is not a whole number", "actuator");
        }
    }
    // The range checks above make these narrowing casts exact.
    ActuatorMoveParams move{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])};
    DeviceSession session(c.global);
    if (HDMI_NETSDK_SetConfig(session.get(), NETSDK_CFG_ACTUATOR_MOVE, &move, 0, c.global.timeoutMs) != 0) {
        return Failed(c.global, "ACTUATOR_MOVE");
    }
    std::printf("actuator %d moved: orientation %d, angle %d\n", move.id, move.orient, move.angle);
    return kExitOk;
}

int RunReset(const CommandContext& c) {
    if (!c.args.empty()) return UsageError("reset takes no arguments", "reset");
    DeviceSession session(c.global);
    if (HDMI_NETSDK_Reset(session.get()) != 0) return Failed(c.global, "SYSTEM_RESET");
    std::printf("device %s reset\n", DeviceName(c.global).c_str());
    return kExitOk;
}

}  // namespace zevrin::cli
