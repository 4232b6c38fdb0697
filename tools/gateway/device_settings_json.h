// A device's settings as the gateway's settings API shows them (JSON), and
// the check of a change a browser sends: which fields, of what type, within
// the ranges the viewer allows (tools/common/encoder_fields.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zevrin/netsdk.h"

namespace zevrin::gateway {

// Every record the device-client library reads from a device.
struct DeviceSettings {
    VideoEncoderConfig video{};
    AudioEncoderConfig audio{};
    VideoSourceInfo videoInput{};
    AudioSourceInfo audioInput{};
    SystemInfo system{};
};

// {"video": {...}, "audio": {...}, "input": {"video": {...}, "audio": {...}},
//  "system": {...}, "fields": {"video": [...], "audio": [...]}}; "fields"
// lists what may be changed: key, label, unit and min/max/even or choices.
nlohmann::ordered_json SettingsJson(DeviceSettings& settings);

// One field to set, its value checked.
struct FieldChange {
    std::string key;
    int32_t value = 0;
};
struct SettingsChange {
    std::vector<FieldChange> video;
    std::vector<FieldChange> audio;
};

// Why a body was refused: the sentence and the field it names ("video.width";
// empty when it is about the body as a whole).
struct SettingsRefusal {
    std::string error;
    std::string field;
};

// A PUT body: {"video": {"bitrate": 2000}, "audio": {"enable": 0}}, any of the
// two, whole numbers within each field's allowed values.
std::optional<SettingsChange> ParseSettingsChange(const std::string& body, SettingsRefusal& refusal);

// Writes the change into the records read from the device.
void ApplySettingsChange(const SettingsChange& change, VideoEncoderConfig& video, AudioEncoderConfig& audio);

}  // namespace zevrin::gateway
