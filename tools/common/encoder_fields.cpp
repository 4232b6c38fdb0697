/*
 * Holds one static description for each editable encoder field, either a fixed list of value and
 * name choices or an inclusive number range, and binds these descriptions to the members of a
 * video or audio encoder record. AllowedValues turns a description into text, and
 * CheckEncoderField tests a value against the description and reuses that text in its error.
 */
#include "encoder_fields.h"

namespace zevrin {
namespace {

constexpr FieldChoice kVideoCodecs[] = {{0, "H.264"}, {1, "HEVC"}};
constexpr FieldChoice kProfiles[] = {{0, "baseline"}, {1, "main"}, {2, "high"}};
constexpr FieldChoice kOnOff[] = {{0, "off"}, {1, "on"}};
constexpr FieldChoice kAudioCodecs[] = {{0, "G.711 mu-law"}, {1, "G.711 A-law"}, {2, "AAC"}};
constexpr FieldChoice kSampleRates[] = {{8000, "8000 Hz"},   {16000, "16000 Hz"}, {22050, "22050 Hz"},
                                        {24000, "24000 Hz"}, {32000, "32000 Hz"}, {44100, "44100 Hz"},
                                        {48000, "48000 Hz"}};
constexpr FieldChoice kChannels[] = {{1, "mono"}, {2, "stereo"}};

// For choice fields, min and max stay 0 and are never read, since both checks look at choices
// first.
const EncoderField kVideoCodec{"codec", "Codec", 0, 0, false, kVideoCodecs};
// Only width and height are marked even; the other range fields accept odd values.
const EncoderField kWidth{"width", "Width", 16, 4096, true, {}, "pixels"};
const EncoderField kHeight{"height", "Height", 16, 2304, true, {}, "pixels"};
const EncoderField kFrameRate{"framerate", "Frame rate", 1, 120, false, {}, "frames/s"};
const EncoderField kVideoBitRate{"bitrate", "Bit rate", 16, 200000, false, {}, "kbit/s"};
const EncoderField kRateControl{"rc", "Rate control", 0, 3, false, {}, "(0 constant)"};
const EncoderField kKeyGop{"keygop", "Key-frame interval", 1, 1000, false, {}, "frames"};
const EncoderField kQuality{"quality", "Quality", 0, 10, false, {}};
const EncoderField kProfile{"profile", "Profile", 0, 0, false, kProfiles};

const EncoderField kAudioEnable{"enable", "Sound", 0, 0, false, kOnOff};
const EncoderField kAudioCodec{"codec", "Codec", 0, 0, false, kAudioCodecs};
const EncoderField kSampleRate{"samples", "Sample rate", 0, 0, false, kSampleRates};
const EncoderField kChannelCount{"channel", "Channels", 0, 0, false, kChannels};
const EncoderField kBitWidth{"bitwidth", "Bits per sample", 8, 32, false, {}, "bits"};
const EncoderField kAudioBitRate{"bitrate", "Bit rate", 8, 512, false, {}, "kbit/s"};

}  // namespace

// The value pointers point into r, so the list must not outlive it; the field pointers refer to
// the static descriptions above.
std::vector<BoundField> EncoderFieldsOf(VideoEncoderConfig& r) {
    return {{&kVideoCodec, &r.codec},    {&kWidth, &r.width},          {&kHeight, &r.height},
            {&kFrameRate, &r.framerate}, {&kVideoBitRate, &r.bitrate}, {&kRateControl, &r.rc},
            {&kKeyGop, &r.keygop},       {&kQuality, &r.quality},      {&kProfile, &r.profile}};
}

std::vector<BoundField> EncoderFieldsOf(AudioEncoderConfig& r) {
    return {{&kAudioEnable, &r.enable},   {&kAudioCodec, &r.codec},  {&kSampleRate, &r.samples},
            {&kChannelCount, &r.channel}, {&kBitWidth, &r.bitwidth}, {&kAudioBitRate, &r.bitrate}};
}

std::string AllowedValues(const EncoderField& field) {
    if (!field.choices.empty()) {
        std::string names;
        // The separator goes before every name but the first, giving for example "one of: off,
        // on".
        for (const FieldChoice& choice : field.choices) names += std::string(names.empty() ? "" : ", ") + choice.text;
        return "one of: " + names;
    }
    // For framerate this gives "from 1 to 120", and for width "an even number from 16 to 4096".
    return std::string(field.even ? "an even number " : "") + "from " + std::to_string(field.min) + " to " +
           std::to_string(field.max);
}

std::string CheckEncoderField(const EncoderField& field, int32_t value, const std::string& subject) {
    if (!field.choices.empty()) {
        for (const FieldChoice& choice : field.choices) {
            if (choice.value == value) return {};
        }
    } else if (value >= field.min && value <= field.max && !(field.even && value % 2 != 0)) {
        return {};
    }
    // A sample rate of 11025 matches no choice, so with subject "samples" the result reads
    // "samples must be one of: 8000 Hz, 16000 Hz, 22050 Hz, 24000 Hz, 32000 Hz, 44100 Hz, 48000
    // Hz".
    return subject + " must be " + AllowedValues(field);
}

}  // namespace zevrin
