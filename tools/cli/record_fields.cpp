/*
 * Describes each device record as a list of named fields that point into the record itself, so one
 * list serves printing (key=value lines or one JSON object) and changing a field by name. Each
 * Field carries either a number pointer or a text pointer, and both formatters choose by testing
 * the number pointer: non-null prints the integer, otherwise the text is read up to its terminator
 * or 32 bytes.
 */
#include "record_fields.h"

#include <cstdio>
#include <cstring>

namespace zevrin::cli {

// The pointers aim into r, so r must outlive the returned vector; the order here is the order of
// the printed lines and JSON keys.
std::vector<Field> FieldsOf(VideoEncoderConfig& r) {
    return {{"codec", &r.codec, nullptr},   {"width", &r.width, nullptr},     {"height", &r.height, nullptr},
            {"framerate", &r.framerate, nullptr}, {"bitrate", &r.bitrate, nullptr}, {"rc", &r.rc, nullptr},
            {"keygop", &r.keygop, nullptr}, {"quality", &r.quality, nullptr}, {"profile", &r.profile, nullptr}};
}

std::vector<Field> FieldsOf(AudioEncoderConfig& r) {
    return {{"enable", &r.enable, nullptr},     {"codec", &r.codec, nullptr},
            {"samples", &r.samples, nullptr},   {"channel", &r.channel, nullptr},
            {"bitwidth", &r.bitwidth, nullptr}, {"bitrate", &r.bitrate, nullptr}};
}

// Source records are listed here too, although only the encoder records take the set command's
// writes.
std::vector<Field> FieldsOf(VideoSourceInfo& r) {
    return {{"width", &r.width, nullptr}, {"height", &r.height, nullptr}, {"freq", &r.freq, nullptr},
            {"scan", &r.scan, nullptr}};
}

std::vector<Field> FieldsOf(AudioSourceInfo& r) {
    return {{"samples", &r.samples, nullptr}, {"channel", &r.channel, nullptr}};
}

// Every field of this record is text, so its number pointers are null and both formatters take the
// text branch.
std::vector<Field> FieldsOf(SystemInfo& r) {
    return {{"softver", nullptr, r.softver}, {"hardver", nullptr, r.hardver}, {"serial", nullptr, r.serial},
            {"model", nullptr, r.model}};
}

namespace {
// A text field is read only up to its terminator or its 32 bytes.
std::string TextOf(const char* text) { return std::string(text, strnlen(text, 32)); }
}  // namespace

// Each field becomes one line, e.g. a width of 1920 gives "width=1920\n"; text is printed as it
// is, without escaping.
std::string FormatText(const std::vector<Field>& fields) {
    std::string out;
    for (const Field& f : fields) {
        out += f.name;
        out += '=';
        out += f.number ? std::to_string(*f.number) : TextOf(f.text);
        out += '\n';
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            // Bytes from 0x80 up are copied unchanged, so UTF-8 text passes through as it is.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Numbers go out unquoted and text through JsonString, e.g. {"width": 1920, "height": 1080}.
std::string FormatJson(const std::vector<Field>& fields) {
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonString(fields[i].name) + ": ";
        out += fields[i].number ? std::to_string(*fields[i].number) : JsonString(TextOf(fields[i].text));
    }
    return out + "}";
}

}  // namespace zevrin::cli
