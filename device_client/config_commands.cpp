#include "device_client/config_commands.h"

#include <cstdio>
#include <cstring>

#include "device_client/client_session.h"
#include "device_client/control_exchange.h"

namespace zevrin {
namespace {

template <class Record>
struct NumberKey {
    const char* key;
    int32_t Record::*field;
};

template <class Record>
struct TextKey {
    const char* key;
    char (Record::*field)[kTextFieldSize];
};

template <class Record>
struct BodyLine {
    const char* format;  // "KEY=%d\r\n"
    int32_t Record::*field;
};

// Keys in the order they are taken; a missing key zeroes its field and ends
// the read, so the later fields keep what they held.
constexpr NumberKey<VideoSourceInfo> kVideoSourceKeys[] = {
    {"WIDTH=", &VideoSourceInfo::width},
    {"HEIGHT=", &VideoSourceInfo::height},
    {"FREQ=", &VideoSourceInfo::freq},
    {"SCAN=", &VideoSourceInfo::scan},
};
constexpr NumberKey<VideoEncoderConfig> kVideoEncoderKeys[] = {
    {"CODEC=", &VideoEncoderConfig::codec},       {"WIDTH=", &VideoEncoderConfig::width},
    {"HEIGHT=", &VideoEncoderConfig::height},     {"BITRATE=", &VideoEncoderConfig::bitrate},
    {"KEYGOP=", &VideoEncoderConfig::keygop},     {"FRAMERATE=", &VideoEncoderConfig::framerate},
    {"RC=", &VideoEncoderConfig::rc},             {"QUALITY=", &VideoEncoderConfig::quality},
    {"PROFILE=", &VideoEncoderConfig::profile},
};
constexpr NumberKey<AudioSourceInfo> kAudioSourceKeys[] = {
    {"SAMPLES=", &AudioSourceInfo::samples},
    {"CHANNEL=", &AudioSourceInfo::channel},
};
constexpr NumberKey<AudioEncoderConfig> kAudioEncoderKeys[] = {
    {"ENABLE=", &AudioEncoderConfig::enable},     {"CODEC=", &AudioEncoderConfig::codec},
    {"SAMPLES=", &AudioEncoderConfig::samples},   {"BITRATE=", &AudioEncoderConfig::bitrate},
    {"BITWIDTH=", &AudioEncoderConfig::bitwidth}, {"CHANNEL=", &AudioEncoderConfig::channel},
};
constexpr TextKey<SystemInfo> kSystemInfoKeys[] = {
    {"SOFTVER=", &SystemInfo::softver},
    {"HARDVER=", &SystemInfo::hardver},
    {"SERIAL=", &SystemInfo::serial},
    {"MODEL=", &SystemInfo::model},
};

// Body lines in wire order, which is not the record's field order.
constexpr BodyLine<VideoEncoderConfig> kVideoEncoderBody[] = {
    {"CODEC=%d\r\n", &VideoEncoderConfig::codec},       {"WIDTH=%d\r\n", &VideoEncoderConfig::width},
    {"HEIGHT=%d\r\n", &VideoEncoderConfig::height},     {"BITRATE=%d\r\n", &VideoEncoderConfig::bitrate},
    {"KEYGOP=%d\r\n", &VideoEncoderConfig::keygop},     {"FRAMERATE=%d\r\n", &VideoEncoderConfig::framerate},
    {"RC=%d\r\n", &VideoEncoderConfig::rc},             {"QUALITY=%d\r\n", &VideoEncoderConfig::quality},
    {"PROFILE=%d\r\n", &VideoEncoderConfig::profile},
};
constexpr BodyLine<AudioEncoderConfig> kAudioEncoderBody[] = {
    {"ENABLE=%d\r\n", &AudioEncoderConfig::enable},     {"CODEC=%d\r\n", &AudioEncoderConfig::codec},
    {"SAMPLES=%d\r\n", &AudioEncoderConfig::samples},   {"BITRATE=%d\r\n", &AudioEncoderConfig::bitrate},
    {"BITWIDTH=%d\r\n", &AudioEncoderConfig::bitwidth}, {"CHANNEL=%d\r\n", &AudioEncoderConfig::channel},
};
constexpr BodyLine<ActuatorMoveParams> kActuatorMoveBody[] = {
    {"ID=%d\r\n", &ActuatorMoveParams::id},
    {"ORIENT=%d\r\n", &ActuatorMoveParams::orient},
    {"ANGLE=%d\r\n", &ActuatorMoveParams::angle},
};

bool Exchange(const NetSession& session, const char* command, const char* body, char* response,
              int32_t capacity, int32_t timeoutMs) {
    const DeviceAddress address(session);
    return RunCommand(address.text, session.login.port, command, body, response, capacity, timeoutMs);
}

template <int32_t Capacity, class Record, size_t N>
int32_t ReadNumbers(const NetSession& session, const char* command, const NumberKey<Record> (&keys)[N],
                    Record* record, int32_t timeoutMs) {
    char response[Capacity];
    if (!Exchange(session, command, nullptr, response, Capacity, timeoutMs)) return -1;
    for (const auto& key : keys) {
        const char* found = std::strstr(response, key.key);
        if (found == nullptr) {
            record->*key.field = 0;
            return -1;
        }
        ParseNumberField(key.key, found, &(record->*key.field));
    }
    return 0;
}

int32_t ReadSystemInfo(const NetSession& session, SystemInfo* record, int32_t timeoutMs) {
    char response[2048];
    if (!Exchange(session, "GET_SYSINFO", nullptr, response, sizeof response, timeoutMs)) return -1;
    for (const auto& key : kSystemInfoKeys) {
        char* field = record->*key.field;
        const char* found = std::strstr(response, key.key);
        if (found == nullptr) {
            field[0] = '\0';
            return -1;
        }
        if (!ParseTextField(key.key, found, field)) return -1;
    }
    return 0;
}

template <class Record, size_t N>
int32_t WriteRecord(const NetSession& session, const char* command, const BodyLine<Record> (&lines)[N],
                    const Record* record, int32_t timeoutMs) {
    // At most nine lines of "KEY=-2147483648\r\n": far below the request's limit.
    char body[512] = {};
    size_t used = 0;
    for (const auto& line : lines) {
        int written = std::snprintf(body + used, sizeof body - used, line.format, record->*line.field);
        if (written < 0 || static_cast<size_t>(written) >= sizeof body - used) return -1;
        used += static_cast<size_t>(written);
    }
    char response[2048];
    return Exchange(session, command, body, response, sizeof response, timeoutMs) ? 0 : -1;
}

}  // namespace

int32_t GetConfig(const NetSession* session, int32_t code, void* record, int32_t timeoutMs) {
    if (session == nullptr) return -2;
    if (record == nullptr) return -1;
    switch (code) {
    case NETSDK_CFG_GET_VIDEOSRC:
        return ReadNumbers<2048>(*session, "GET_VIDEOSRC", kVideoSourceKeys, static_cast<VideoSourceInfo*>(record),
                                 timeoutMs);
    case NETSDK_CFG_GET_SYSINFO:
        return ReadSystemInfo(*session, static_cast<SystemInfo*>(record), timeoutMs);
    case NETSDK_CFG_GET_VIDEOENC:
        return ReadNumbers<4096>(*session, "GET_VIDEOENC", kVideoEncoderKeys,
                                 static_cast<VideoEncoderConfig*>(record), timeoutMs);
    case NETSDK_CFG_GET_AUDIOSRC:
        return ReadNumbers<2048>(*session, "GET_AUDIOSRC", kAudioSourceKeys, static_cast<AudioSourceInfo*>(record),
                                 timeoutMs);
    case NETSDK_CFG_GET_AUDIOENC:
        return ReadNumbers<4096>(*session, "GET_AUDIOENC", kAudioEncoderKeys,
                                 static_cast<AudioEncoderConfig*>(record), timeoutMs);
    default:
        return -1;
    }
}

int32_t SetConfig(const NetSession* session, int32_t code, const void* record, int32_t timeoutMs) {
    if (session == nullptr) return -2;
    if (record == nullptr) return -1;
    switch (code) {
    case NETSDK_CFG_SET_VIDEOENC:
        return WriteRecord(*session, "SET_VIDEOENC", kVideoEncoderBody, static_cast<const VideoEncoderConfig*>(record),
                           timeoutMs);
    case NETSDK_CFG_SET_AUDIOENC:
        return WriteRecord(*session, "SET_AUDIOENC", kAudioEncoderBody, static_cast<const AudioEncoderConfig*>(record),
                           timeoutMs);
    case NETSDK_CFG_ACTUATOR_MOVE:
        return WriteRecord(*session, "ACTUATOR_MOVE", kActuatorMoveBody,
                           static_cast<const ActuatorMoveParams*>(record), timeoutMs);
    default:
        return -1;
    }
}

}  // namespace zevrin
