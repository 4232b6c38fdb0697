/*
 * Searches response text within a byte bound and reads base-10 numbers from it; both functions
 * stop at the first NUL or at the given bound, so an unterminated buffer is not read past it.
 */
#include "device_client/text_scan.h"

#include <cstring>

namespace zevrin {
namespace {

constexpr int64_t kSaturation = int64_t{1} << 40;  // well past every 32-bit value

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

const char* FindText(const char* haystack, size_t length, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    const size_t textLength = strnlen(haystack, length);
    const size_t needleLength = std::strlen(needle);
    if (needleLength == 0) return haystack;
    if (needleLength > textLength) return nullptr;
    for (size_t at = 0; at + needleLength <= textLength; ++at) {
        if (haystack[at] == needle[0] && std::memcmp(haystack + at, needle, needleLength) == 0) {
            return haystack + at;
        }
    }
    return nullptr;
}

int64_t ParseDecimal(const char* text, const char* limit) {
    if (text == nullptr) return 0;
    // The limit is checked before p is dereferenced, so text without a NUL is read only up to
    // limit.
    auto more = [&](const char* p) { return (limit == nullptr || p < limit) && *p != '\0'; };
    const char* p = text;
    while (more(p) && IsSpace(*p)) ++p;
    bool negative = false;
    if (more(p) && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    while (more(p) && *p >= '0' && *p <= '9') {
        // Once value reaches 2^40, later digits are consumed but not added, so the result stays
        // below 2^40*10+9 and cannot overflow int64.
        if (value < kSaturation) value = value * 10 + (*p - '0');
        ++p;
    }
    return negative ? -value : value;
}

}  // namespace zevrin
