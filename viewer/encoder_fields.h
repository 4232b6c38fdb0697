// The encoder settings the settings window edits: every field of the two
// encoder records, with its label and the values the viewer lets through.
#pragma once

#include <zevrin/netsdk.h>

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

struct FieldChoice {
    int32_t value;
    const char* text;
};

struct EncoderField {
    const char* label;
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
std::vector<BoundField> FieldsOf(VideoEncoderConfig& record);
std::vector<BoundField> FieldsOf(AudioEncoderConfig& record);

// Empty when value is allowed, else a sentence that names the field and
// what it accepts.
QString CheckField(const EncoderField& field, int32_t value);
