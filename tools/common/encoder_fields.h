// The encoder settings a person may change: every field of the two encoder
// records with its name, label and the values allowed through. The viewer's
// settings window and the gateway's settings API check against this one table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zevrin/netsdk.h"

namespace zevrin {

struct FieldChoice {
    int32_t value;
    const char* text;
};

struct EncoderField {
    const char* key;    // as zevrin-cli names it (record_fields.h) and the gateway's API
    const char* label;  // for people
    int32_t min = 0;
    int32_t max = 0;
    bool even = false;                     // 4:2:0 pictures need even sizes
    std::span<const FieldChoice> choices;  // a fixed list instead of a range
    const char* unit = "";
};

// The fields in record order, bound to a record for reading and writing.
struct BoundField {
    const EncoderField* field;
    int32_t* value;
};
std::vector<BoundField> EncoderFieldsOf(VideoEncoderConfig& record);
std::vector<BoundField> EncoderFieldsOf(AudioEncoderConfig& record);

// What the field accepts: "one of: H.264, HEVC" or "an even number from 16 to 4096".
std::string AllowedValues(const EncoderField& field);
// Empty when value is allowed, else "SUBJECT must be " + AllowedValues(field).
std::string CheckEncoderField(const EncoderField& field, int32_t value, const std::string& subject);

}  // namespace zevrin
