/*
 * Maps configuration codes to device command names and record fields through tables. Reading uses
 * per-record key tables of member pointers: each key is found by strstr in the response and parsed
 * as a number or text into its field. Writing walks a table of printf formats in wire order and
 * appends one line per field to the body. The public functions look codes up linearly or switch on
 * them to pick the record type and table.
 */
#include "device_client/config_records.h"

#include <cstdio>
#include <cstring>

#include "device_client/control_exchange.h"
#include "zevrin/netsdk.h"

namespace zevrin {
namespace {

// A response key and the int32_t member of Record it fills; the key ends in '=', and
// ParseNumberField skips the key's length to reach the digits.
template <class Record>
struct NumberKey {
    const char* key;
    int32_t Record::*field;
};

// Like NumberKey, but for a fixed char array member of kTextFieldSize bytes, which bounds the copy
// in ParseTextField.
template <class Record>
struct TextKey {
    const char* key;
    char (Record::*field)[kTextFieldSize];
};

// One body line whose format takes exactly one int, the field's value.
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
    {"CODEC=", &VideoEncoderConfig::codec},     {"WIDTH=", &VideoEncoderConfig::width},
    {"HEIGHT=", &VideoEncoderConfig::height},   {"BITRATE=", &VideoEncoderConfig::bitrate},
    {"KEYGOP=", &VideoEncoderConfig::keygop},   {"FRAMERATE=", &VideoEncoderConfig::framerate},
    {"RC=", &VideoEncoderConfig::rc},           {"QUALITY=", &VideoEncoderConfig::quality},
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
// Each text value lands in a 32-byte field; a value longer than 31 characters is cut.
constexpr TextKey<SystemInfo> kSystemInfoKeys[] = {
    {"SOFTVER=", &SystemInfo::softver},
    {"HARDVER=", &SystemInfo::hardver},
    {"SERIAL=", &SystemInfo::serial},
    {"MODEL=", &SystemInfo::model},
};

// Body lines in wire order, which is not the record's field order.
constexpr BodyLine<VideoEncoderConfig> kVideoEncoderBody[] = {
    {"CODEC=%d\r\n", &VideoEncoderConfig::codec},     {"WIDTH=%d\r\n", &VideoEncoderConfig::width},
    {"HEIGHT=%d\r\n", &VideoEncoderConfig::height},   {"BITRATE=%d\r\n", &VideoEncoderConfig::bitrate},
    {"KEYGOP=%d\r\n", &VideoEncoderConfig::keygop},   {"FRAMERATE=%d\r\n", &VideoEncoderConfig::framerate},
    {"RC=%d\r\n", &VideoEncoderConfig::rc},           {"QUALITY=%d\r\n", &VideoEncoderConfig::quality},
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

// The encoder reads get 4096-byte response buffers, the other reads 2048.
struct ReadingCode {
    int32_t code;
    const char* command;
    int32_t responseCapacity;
};
constexpr ReadingCode kReadingCodes[] = {
    {NETSDK_CFG_GET_VIDEOSRC, "GET_VIDEOSRC", 2048}, {NETSDK_CFG_GET_VIDEOENC, "GET_VIDEOENC", 4096},
    {NETSDK_CFG_GET_SYSINFO, "GET_SYSINFO", 2048},   {NETSDK_CFG_GET_AUDIOSRC, "GET_AUDIOSRC", 2048},
    {NETSDK_CFG_GET_AUDIOENC, "GET_AUDIOENC", 4096},
};

struct WritingCode {
    int32_t code;
    const char* command;
};
constexpr WritingCode kWritingCodes[] = {
    {NETSDK_CFG_SET_VIDEOENC, "SET_VIDEOENC"},
    {NETSDK_CFG_SET_AUDIOENC, "SET_AUDIOENC"},
    {NETSDK_CFG_ACTUATOR_MOVE, "ACTUATOR_MOVE"},
};

// Walks the keys in table order. For example, a VIDEOSRC response with WIDTH and HEIGHT but no
// FREQ sets width and height, zeroes freq, leaves scan unchanged and returns NETSDK_ERROR.
template <class Record, size_t N>
int32_t ReadNumbers(const char* response, const NumberKey<Record> (&keys)[N], Record* record) {
    for (const auto& key : keys) {
        const char* found = std::strstr(response, key.key);
        if (found == nullptr) {
            record->*key.field = 0;
            return NETSDK_ERROR;
        }
        ParseNumberField(key.key, found, &(record->*key.field));
    }
    return NETSDK_OK;
}

// A missing key empties its field and stops the read; a value with no CR LF after it is emptied by
// ParseTextField and also stops it, so later text fields keep what they held.
int32_t ReadTexts(const char* response, SystemInfo* record) {
    for (const auto& key : kSystemInfoKeys) {
        char* field = record->*key.field;
        const char* found = std::strstr(response, key.key);
        if (found == nullptr) {
            field[0] = '\0';
            return NETSDK_ERROR;
        }
        if (!ParseTextField(key.key, found, field)) return NETSDK_ERROR;
    }
    return NETSDK_OK;
}

// Appends each line at body + used, keeping body NUL-terminated. snprintf returns the untruncated
// length, which detects overflow: with 10 bytes left, "ID=5\r\n" (6) fits, but a 10-character line
// would leave no room for the NUL, so the whole body is refused with -1.
template <class Record, size_t N>
int32_t FormatLines(const BodyLine<Record> (&lines)[N], const Record* record, char* body, size_t capacity) {
    // A zero capacity could not even hold the terminating NUL.
    if (capacity == 0) return -1;
    body[0] = '\0';
    size_t used = 0;
    for (const auto& line : lines) {
        int written = std::snprintf(body + used, capacity - used, line.format, record->*line.field);
        if (written < 0 || static_cast<size_t>(written) >= capacity - used) return -1;
        used += static_cast<size_t>(written);
    }
    return static_cast<int32_t>(used);
}

}  // namespace

const char* ReadingCommand(int32_t code) {
    for (const ReadingCode& reading : kReadingCodes) {
        if (reading.code == code) return reading.command;
    }
    return nullptr;
}

const char* WritingCommand(int32_t code) {
    for (const WritingCode& writing : kWritingCodes) {
        if (writing.code == code) return writing.command;
    }
    return nullptr;
}

int32_t ResponseCapacity(int32_t code) {
    for (const ReadingCode& reading : kReadingCodes) {
        if (reading.code == code) return reading.responseCapacity;
    }
    return 0;
}

int32_t ReadRecordValues(int32_t code, const char* response, void* record) {
    // The cast picks the record type by code alone, so record must point at the record type of
    // that code.
    if (response == nullptr || record == nullptr) return NETSDK_ERROR;
    switch (code) {
        case NETSDK_CFG_GET_VIDEOSRC:
            return ReadNumbers(response, kVideoSourceKeys, static_cast<VideoSourceInfo*>(record));
        case NETSDK_CFG_GET_VIDEOENC:
            return ReadNumbers(response, kVideoEncoderKeys, static_cast<VideoEncoderConfig*>(record));
        case NETSDK_CFG_GET_SYSINFO:
            return ReadTexts(response, static_cast<SystemInfo*>(record));
        case NETSDK_CFG_GET_AUDIOSRC:
            return ReadNumbers(response, kAudioSourceKeys, static_cast<AudioSourceInfo*>(record));
        case NETSDK_CFG_GET_AUDIOENC:
            return ReadNumbers(response, kAudioEncoderKeys, static_cast<AudioEncoderConfig*>(record));
        default:
            return NETSDK_ERROR;
    }
}

// Returns the body length; for example, a move with id 1, orient 2 and angle 30 gives
// "ID=1\r\nORIENT=2\r\nANGLE=30\r\n", 6 + 10 + 10 = 26 bytes.
int32_t FormatRecordBody(int32_t code, const void* record, char* body, size_t capacity) {
    if (record == nullptr || body == nullptr) return -1;
    switch (code) {
        case NETSDK_CFG_SET_VIDEOENC:
            return FormatLines(kVideoEncoderBody, static_cast<const VideoEncoderConfig*>(record), body, capacity);
        case NETSDK_CFG_SET_AUDIOENC:
            return FormatLines(kAudioEncoderBody, static_cast<const AudioEncoderConfig*>(record), body, capacity);
        case NETSDK_CFG_ACTUATOR_MOVE:
            return FormatLines(kActuatorMoveBody, static_cast<const ActuatorMoveParams*>(record), body, capacity);
        default:
            return -1;
    }
}

}  // namespace zevrin
