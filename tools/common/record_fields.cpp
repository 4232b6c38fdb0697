/*
 * Lists the members of each device record as named pointers, with one number or one text field per
 * entry, and renders such a list either as name=value lines or as a JSON object in the same order.
 * Text fields are read up to 32 bytes at most, so even an unterminated one has a bound.
 */
#include "record_fields.h"

#include <cstring>

namespace zevrin {

std::vector<Field> FieldsOf(VideoEncoderConfig& r) {
    return {{"codec", &r.codec, nullptr},         {"width", &r.width, nullptr},     {"height", &r.height, nullptr},
            {"framerate", &r.framerate, nullptr}, {"bitrate", &r.bitrate, nullptr}, {"rc", &r.rc, nullptr},
            {"keygop", &r.keygop, nullptr},       {"quality", &r.quality, nullptr}, {"profile", &r.profile, nullptr}};
}

std::vector<Field> FieldsOf(AudioEncoderConfig& r) {
    return {{"enable", &r.enable, nullptr},   {"codec", &r.codec, nullptr},       {"samples", &r.samples, nullptr},
            {"channel", &r.channel, nullptr}, {"bitwidth", &r.bitwidth, nullptr}, {"bitrate", &r.bitrate, nullptr}};
}

std::vector<Field> FieldsOf(VideoSourceInfo& r) {
    return {{"width", &r.width, nullptr},
            {"height", &r.height, nullptr},
            {"freq", &r.freq, nullptr},
            {"scan", &r.scan, nullptr}};
}

std::vector<Field> FieldsOf(AudioSourceInfo& r) {
    return {{"samples", &r.samples, nullptr}, {"channel", &r.channel, nullptr}};
}

std::vector<Field> FieldsOf(SystemInfo& r) {
    // System information holds only text, so every entry here has a null number pointer.
    return {{"softver", nullptr, r.softver},
            {"hardver", nullptr, r.hardver},
            {"serial", nullptr, r.serial},
            {"model", nullptr, r.model}};
}

namespace {
// A text field is read only up to its terminator or its 32 bytes.
std::string TextOf(const char* text) { return std::string(text, strnlen(text, 32)); }
}  // namespace

std::string FormatText(const std::vector<Field>& fields) {
    std::string out;
    for (const Field& f : fields) {
        out += f.name;
        out += '=';
        // A non-null number pointer marks a number field; for example, a width of 1920 gives the
        // line "width=1920".
        out += f.number ? std::to_string(*f.number) : TextOf(f.text);
        out += '\n';
    }
    return out;
}

nlohmann::ordered_json ToJson(const std::vector<Field>& fields) {
    // Starting from an explicit empty object makes an empty list dump as {} instead of null;
    // ordered_json keeps the keys in list order.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& f : fields) {
        if (f.number) {
            object[f.name] = *f.number;
        } else {
            object[f.name] = TextOf(f.text);
        }
    }
    return object;
}

std::string DumpJson(const nlohmann::ordered_json& value) {
    // A device's text need not be UTF-8: such bytes become U+FFFD.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zevrin
