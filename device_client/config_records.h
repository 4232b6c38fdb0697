// The configuration records on the wire: which command and response buffer
// each code uses, the values a reading command takes out of the device's
// response by key, and the body a writing command sends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

// A reading NETSDK_CFG_GET_* code's command, or null for any other code.
const char* ReadingCommand(int32_t code);
// A writing code's command (SET_VIDEOENC, SET_AUDIOENC, ACTUATOR_MOVE), or null.
const char* WritingCommand(int32_t code);
// The response buffer of a reading code: 2048 or 4096 bytes; 0 for others.
int32_t ResponseCapacity(int32_t code);

// Takes a reading code's values out of an accepted response, NUL-terminated
// text, into record (a record of the code's type). Each key is found by the
// first occurrence anywhere in the text. 0 when every key was found; -1 when
// a key is missing (its field is zeroed or emptied, the fields before it hold
// their new values, the later ones are untouched), when a text value has no
// CR LF behind it (that field is emptied), or for a code that is not a
// reading one (nothing is touched).
int32_t ReadRecordValues(int32_t code, const char* response, void* record);

// Formats the body of a writing code from record: one "KEY=value\r\n" line
// per field, in wire order, NUL-terminated. The length, or -1 for a code
// that is not a writing one or a body that does not fit.
int32_t FormatRecordBody(int32_t code, const void* record, char* body, size_t capacity);

}  // namespace zevrin
