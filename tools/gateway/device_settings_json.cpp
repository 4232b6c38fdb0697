/*
 * Converts between a device's settings records and the JSON the gateway's settings API exchanges.
 * SettingsJson reads current values through the bindings EncoderFieldsOf returns and also
 * describes every field that may be changed. ParseSettingsChange checks a PUT body section by
 * section through TakeSection and stops at the first problem, filling a SettingsRefusal with a
 * sentence and the field path. ApplySettingsChange later writes the accepted values through fresh
 * bindings into records read from the device, so the same field list supplies keys, ranges and
 * choices on both paths.
 */
#include "device_settings_json.h"

#include "tools/common/encoder_fields.h"
#include "tools/common/record_fields.h"

namespace zevrin::gateway {
namespace {

// A body is a few hundred bytes; a larger one is refused before parsing.
constexpr size_t kMaxBody = 16 * 1024;

// Each item carries key, label and unit, then either its choices or its min, max and even flag,
// never both.
nlohmann::ordered_json FieldsJson(const std::vector<BoundField>& fields) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BoundField& bound : fields) {
        const EncoderField& f = *bound.field;
        nlohmann::ordered_json item = {{"key", f.key}, {"label", f.label}, {"unit", f.unit}};
        if (!f.choices.empty()) {
            nlohmann::ordered_json choices = nlohmann::ordered_json::array();
            for (const FieldChoice& c : f.choices) choices.push_back({{"value", c.value}, {"text", c.text}});
            item["choices"] = choices;
        } else {
            item["min"] = f.min;
            item["max"] = f.max;
            item["even"] = f.even;
        }
        list.push_back(item);
    }
    return list;
}

nlohmann::ordered_json ValuesJson(const std::vector<BoundField>& fields) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Values are read through each binding's pointer, so the object mirrors the record as it is
    // now.
    for (const BoundField& bound : fields) object[bound.field->key] = *bound.value;
    return object;
}

// The checked fields of one section ("video" or "audio"); false with `refusal` set.
bool TakeSection(const std::string& section, const nlohmann::json& values, std::vector<BoundField> fields,
                 std::vector<FieldChange>& out, SettingsRefusal& refusal) {
    if (!values.is_object()) {
        refusal = {section + " must be an object of fields to change", section};
        return false;
    }
    // Keys are checked in the body's order; on the first bad one the caller drops the whole
    // change, including fields already accepted.
    for (const auto& [key, value] : values.items()) {
        const std::string name = section + "." + key;
        const EncoderField* field = nullptr;
        std::string known;
        // The list of known keys is built only for the refusal sentence, for example "bitrate,
        // width" after an unknown key.
        for (const BoundField& bound : fields) {
            if (key == bound.field->key) field = bound.field;
            known += std::string(known.empty() ? "" : ", ") + bound.field->key;
        }
        if (field == nullptr) {
            refusal = {"unknown field " + name + " (" + section + " has " + known + ")", name};
            return false;
        }
        // Unsigned first: a huge unsigned number must not wrap into range.
        const bool whole =
            value.is_number_unsigned()
                ? value.get<uint64_t>() <= INT32_MAX
                : value.is_number_integer() && value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
        // A string, a boolean or a float such as 2000.5 or even 2000.0 is not whole and is refused
        // here, as is any number outside the int32 range.
        if (!whole) {
            refusal = {name + " must be a whole number, " + AllowedValues(*field) + "; not " + value.dump(), name};
            return false;
        }
        // Both branches above keep the value within int32, so reading it as int64 and narrowing
        // keeps it unchanged.
        const auto number = static_cast<int32_t>(value.get<int64_t>());
        // CheckEncoderField returns an empty string when the value is allowed, otherwise a
        // sentence naming the field.
        const std::string problem = CheckEncoderField(*field, number, name);
        if (!problem.empty()) {
            refusal = {problem + ", not " + std::to_string(number), name};
            return false;
        }
        out.push_back({key, number});
    }
    return true;
}

}  // namespace

nlohmann::ordered_json SettingsJson(DeviceSettings& s) {
    return {
        {"video", ValuesJson(EncoderFieldsOf(s.video))},
        {"audio", ValuesJson(EncoderFieldsOf(s.audio))},
        {"input", {{"video", ToJson(FieldsOf(s.videoInput))}, {"audio", ToJson(FieldsOf(s.audioInput))}}},
        {"system", ToJson(FieldsOf(s.system))},
        {"fields", {{"video", FieldsJson(EncoderFieldsOf(s.video))}, {"audio", FieldsJson(EncoderFieldsOf(s.audio))}}},
    };
}

std::optional<SettingsChange> ParseSettingsChange(const std::string& body, SettingsRefusal& refusal) {
    // The size limit is applied before parsing, so an oversized body is never parsed.
    if (body.size() > kMaxBody) {
        refusal = {"the body is larger than " + std::to_string(kMaxBody) + " bytes", ""};
        return std::nullopt;
    }
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        refusal = {"the body is not JSON", ""};
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        refusal = {"the body must be a JSON object such as {\"video\": {\"bitrate\": 2000}}", ""};
        return std::nullopt;
    }
    SettingsChange change;
    // These zeroed records only supply the field lists for checking; their values are never read
    // here.
    VideoEncoderConfig video{};
    AudioEncoderConfig audio{};
    for (const auto& [section, values] : parsed.items()) {
        if (section == "video") {
            if (!TakeSection(section, values, EncoderFieldsOf(video), change.video, refusal)) return std::nullopt;
        } else if (section == "audio") {
            if (!TakeSection(section, values, EncoderFieldsOf(audio), change.audio, refusal)) return std::nullopt;
        } else if (section == "input" || section == "system") {
            refusal = {section + " is read from the device and cannot be set", section};
            return std::nullopt;
        } else {
            refusal = {"unknown field " + section + " (video and audio can be set)", section};
            return std::nullopt;
        }
    }
    // Bodies such as {} or {"video": {}} reach this point with nothing to change.
    if (change.video.empty() && change.audio.empty()) {
        refusal = {"nothing to change: give fields of video or audio", ""};
        return std::nullopt;
    }
    return change;
}

void ApplySettingsChange(const SettingsChange& change, VideoEncoderConfig& video, AudioEncoderConfig& audio) {
    // Each change is matched to its binding by key; the keys were checked against the same field
    // list when parsing.
    auto apply = [](const std::vector<FieldChange>& changes, const std::vector<BoundField>& fields) {
        for (const FieldChange& c : changes) {
            for (const BoundField& bound : fields) {
                if (c.key == bound.field->key) *bound.value = c.value;
            }
        }
    };
    apply(change.video, EncoderFieldsOf(video));
    apply(change.audio, EncoderFieldsOf(audio));
}

}  // namespace zevrin::gateway
