#include "encoder_fields.h"

#include <QStringList>

namespace {

constexpr FieldChoice kVideoCodecs[] = {{0, "H.264"}, {1, "HEVC"}};
constexpr FieldChoice kProfiles[] = {{0, "baseline"}, {1, "main"}, {2, "high"}};
constexpr FieldChoice kOnOff[] = {{0, "off"}, {1, "on"}};
constexpr FieldChoice kAudioCodecs[] = {{0, "G.711 mu-law"}, {1, "G.711 A-law"}, {2, "AAC"}};
constexpr FieldChoice kSampleRates[] = {{8000, "8000 Hz"},   {16000, "16000 Hz"}, {22050, "22050 Hz"},
                                        {24000, "24000 Hz"}, {32000, "32000 Hz"}, {44100, "44100 Hz"},
                                        {48000, "48000 Hz"}};
constexpr FieldChoice kChannels[] = {{1, "mono"}, {2, "stereo"}};

const EncoderField kVideoCodec{"Codec", 0, 0, false, kVideoCodecs};
const EncoderField kWidth{"Width", 16, 4096, true, {}, "pixels"};
const EncoderField kHeight{"Height", 16, 2304, true, {}, "pixels"};
const EncoderField kFrameRate{"Frame rate", 1, 120, false, {}, "frames/s"};
const EncoderField kVideoBitRate{"Bit rate", 16, 200000, false, {}, "kbit/s"};
const EncoderField kRateControl{"Rate control", 0, 3, false, {}, "(0 constant)"};
const EncoderField kKeyGop{"Key-frame interval", 1, 1000, false, {}, "frames"};
const EncoderField kQuality{"Quality", 0, 10, false, {}};
const EncoderField kProfile{"Profile", 0, 0, false, kProfiles};

const EncoderField kAudioEnable{"Sound", 0, 0, false, kOnOff};
const EncoderField kAudioCodec{"Codec", 0, 0, false, kAudioCodecs};
const EncoderField kSampleRate{"Sample rate", 0, 0, false, kSampleRates};
const EncoderField kChannelCount{"Channels", 0, 0, false, kChannels};
const EncoderField kBitWidth{"Bits per sample", 8, 32, false, {}, "bits"};
const EncoderField kAudioBitRate{"Bit rate", 8, 512, false, {}, "kbit/s"};

}  // namespace

std::vector<BoundField> FieldsOf(VideoEncoderConfig& r)
{
    return {{&kVideoCodec, &r.codec},    {&kWidth, &r.width},          {&kHeight, &r.height},
            {&kFrameRate, &r.framerate}, {&kVideoBitRate, &r.bitrate}, {&kRateControl, &r.rc},
            {&kKeyGop, &r.keygop},       {&kQuality, &r.quality},      {&kProfile, &r.profile}};
}

std::vector<BoundField> FieldsOf(AudioEncoderConfig& r)
{
    return {{&kAudioEnable, &r.enable},   {&kAudioCodec, &r.codec},  {&kSampleRate, &r.samples},
            {&kChannelCount, &r.channel}, {&kBitWidth, &r.bitwidth}, {&kAudioBitRate, &r.bitrate}};
}

QString CheckField(const EncoderField& field, int32_t value)
{
    const QString label = QString::fromLatin1(field.label);
    if (!field.choices.empty()) {
        QStringList names;
        for (const FieldChoice& choice : field.choices) {
            if (choice.value == value)
                return {};
            names << QString::fromLatin1(choice.text);
        }
        return QStringLiteral("%1 must be one of: %2.").arg(label, names.join(QStringLiteral(", ")));
    }
    if (value < field.min || value > field.max || (field.even && value % 2 != 0))
        return QStringLiteral("%1 must be %2from %3 to %4.")
            .arg(label, field.even ? QStringLiteral("an even number ") : QString())
            .arg(field.min)
            .arg(field.max);
    return {};
}
