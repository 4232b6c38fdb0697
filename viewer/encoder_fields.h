// The encoder settings the settings window edits: the table shared with the
// gateway's settings API (tools/common/encoder_fields.h), with Qt's strings.
#pragma once

#include <zevrin/netsdk.h>

#include <QString>

#include <cstdint>
#include <vector>

#include "tools/common/encoder_fields.h"

using zevrin::BoundField;
using zevrin::EncoderField;
using zevrin::FieldChoice;

// The fields in record order, bound to a record for reading and writing.
inline std::vector<BoundField> FieldsOf(VideoEncoderConfig& record)
{
    return zevrin::EncoderFieldsOf(record);
}
inline std::vector<BoundField> FieldsOf(AudioEncoderConfig& record)
{
    return zevrin::EncoderFieldsOf(record);
}

// Empty when value is allowed, else a sentence that names the field and
// what it accepts.
QString CheckField(const EncoderField& field, int32_t value);
