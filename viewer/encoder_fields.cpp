/*
 * Wraps the shared encoder field check for Qt and ends any reported problem with a full stop.
 */
#include "encoder_fields.h"

QString CheckField(const EncoderField& field, int32_t value)
{
    const std::string problem = zevrin::CheckEncoderField(field, value, field.label);
    return problem.empty() ? QString() : QString::fromStdString(problem + ".");
}
