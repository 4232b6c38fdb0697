// Text scanning over response bytes: bounded substring search and the
// strtol-like decimal reader the control protocol's values use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

// First occurrence of needle in haystack, looking at no more than length
// bytes and stopping at the first NUL (responses are searched as text).
const char* FindText(const char* haystack, size_t length, const char* needle);

// Reads a base-10 number as strtol does: leading white space, an optional
// sign, digits up to the first other character; no digits give 0. Stops at
// limit (may be null: the text is NUL-terminated). The result saturates far
// outside the 32-bit range, so callers can clamp it.
int64_t ParseDecimal(const char* text, const char* limit);

}  // namespace zevrin
