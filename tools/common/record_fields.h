// The fields of the device's records by name, for zevrin-cli's printing and `set` and the gateway's settings API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zevrin/netsdk.h"

namespace zevrin {

struct Field {
    const char* name;
    int32_t* number;  // a number field, or null
    char* text;       // a 32-byte text field, or null
};

std::vector<Field> FieldsOf(VideoEncoderConfig& r);
std::vector<Field> FieldsOf(AudioEncoderConfig& r);
std::vector<Field> FieldsOf(VideoSourceInfo& r);
std::vector<Field> FieldsOf(AudioSourceInfo& r);
std::vector<Field> FieldsOf(SystemInfo& r);

// "name=value" lines.
std::string FormatText(const std::vector<Field>& fields);
// A JSON object of the fields, in their order.
nlohmann::ordered_json ToJson(const std::vector<Field>& fields);
// One line of JSON text.
std::string DumpJson(const nlohmann::ordered_json& value);

}  // namespace zevrin
