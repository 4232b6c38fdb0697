/*
 * Checks key=value request bodies and applies them to the video or audio settings, and keeps the
 * shared current settings behind a mutex. Each Apply function works on a copy: it runs every known
 * key through one table of names and ranges, adds a rule that spans fields, and copies the result
 * back only if all of it passed, so a refused request changes nothing. SettingsStore counts each
 * change in version and each reset also in resetEpoch, which readers compare with values they saw
 * earlier.
 */
#include "device_settings.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zevrin::device {
namespace {

// Reads a decimal 32-bit number; the whole text (blanks around it allowed)
// must be the number.
bool ParseInt(const std::string& text, int& out) {
    // strtol skips leading whitespace and trailing spaces or tabs are skipped below. So " 25\t"
    // gives 25, while "25x", "" and "x" are refused. ERANGE and the int bounds refuse anything
    // beyond 32 bits, such as "3000000000".
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return false;
    }
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    out = static_cast<int>(v);
    return true;
}

struct Field {
    const char* key;
    int* target;
    int min;
    int max;
};

// Walks the table in order and stops at the first bad key, naming it in the message. Keys the
// table does not list are ignored, and an empty body is refused outright.
std::string ApplyFields(const KeyValues& body, Field* fields, size_t count) {
    if (body.empty()) return "no settings in the request body";
    for (size_t i = 0; i < count; ++i) {
        auto it = body.find(fields[i].key);
        if (it == body.end()) continue;
        int v = 0;
        if (!ParseInt(it->second, v)) return std::string(fields[i].key) + " is not a number";
        if (v < fields[i].min || v > fields[i].max) {
            return std::string(fields[i].key) + " out of range " + std::to_string(fields[i].min) + ".." +
                   std::to_string(fields[i].max);
        }
        *fields[i].target = v;
    }
    return {};
}

// Lists the twelve rates allowed with AAC; any other rate is refused once the resulting codec is
// AAC.
bool IsAacRate(int rate) {
    for (int r : {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000}) {
        if (r == rate) return true;
    }
    return false;
}

}  // namespace

std::string ApplyVideoKeys(const KeyValues& body, VideoSettings& current) {
    // The table's pointers write into this copy, so `current` is untouched when any key fails.
    VideoSettings next = current;
    Field fields[] = {
        {"CODEC", &next.codec, 0, 1},           {"WIDTH", &next.width, 16, 4096},
        {"HEIGHT", &next.height, 16, 2304},     {"FRAMERATE", &next.framerate, 1, 120},
        {"BITRATE", &next.bitrate, 16, 200000}, {"RC", &next.rc, 0, 3},
        {"KEYGOP", &next.keygop, 1, 1000},      {"QUALITY", &next.quality, 0, 10},
        {"PROFILE", &next.profile, 0, 2},
    };
    std::string error = ApplyFields(body, fields, std::size(fields));
    if (!error.empty()) return error;
    // 4:2:0 pictures need even sizes.
    if (next.width % 2 != 0 || next.height % 2 != 0) return "WIDTH and HEIGHT must be even";
    current = next;
    return {};
}

std::string ApplyAudioKeys(const KeyValues& body, AudioSettings& current) {
    AudioSettings next = current;
    Field fields[] = {
        {"ENABLE", &next.enable, -1, 1},  {"CODEC", &next.codec, 0, 2},        {"SAMPLES", &next.samples, 8000, 65535},
        {"CHANNEL", &next.channel, 1, 2}, {"BITWIDTH", &next.bitwidth, 8, 32}, {"BITRATE", &next.bitrate, 8, 512},
    };
    std::string error = ApplyFields(body, fields, std::size(fields));
    if (!error.empty()) return error;
    // Uses the merged codec and rate: CODEC=2 alone is refused when the stored rate is 50000, a
    // value allowed for G.711.
    if (next.codec == 2 && !IsAacRate(next.samples)) return "SAMPLES is not an AAC sample rate";
    current = next;
    return {};
}

SettingsStore::SettingsStore(DeviceSettings initial) : defaults_(initial), current_(initial) {}

DeviceSettings SettingsStore::get() const {
    std::lock_guard lock(mutex_);
    return current_;
}

// Every call bumps version_, even one that stores identical values.
void SettingsStore::setVideo(const VideoSettings& v) {
    std::lock_guard lock(mutex_);
    current_.video = v;
    ++version_;
}

void SettingsStore::setAudio(const AudioSettings& a) {
    std::lock_guard lock(mutex_);
    current_.audio = a;
    ++version_;
}

// Bumps both counters: version_ because the settings changed, and resetEpoch_ so readers can tell
// a reset from an ordinary change.
void SettingsStore::reset() {
    std::lock_guard lock(mutex_);
    current_ = defaults_;
    ++version_;
    ++resetEpoch_;
}

uint64_t SettingsStore::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

uint64_t SettingsStore::resetEpoch() const {
    std::lock_guard lock(mutex_);
    return resetEpoch_;
}

}  // namespace zevrin::device
