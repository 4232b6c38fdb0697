/*
 * Reads the fields of an ADTS header and rebuilds the two-byte AudioSpecificConfig from them; one
 * sample rate table serves ParseAdts, AudioSpecificConfig and AacFrequencyIndex.
 */
#include "mux/adts.h"

#include <iterator>

namespace zevrin {
namespace {
constexpr int kFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
}  // namespace

int AacFrequencyIndex(int sampleRate) {
    for (int i = 0; i < static_cast<int>(std::size(kFrequencies)); ++i) {
        if (kFrequencies[i] == sampleRate) return i;
    }
    return -1;
}

std::optional<AdtsHeader> ParseAdts(const uint8_t* data, size_t size) {
    // Needs the 12-bit sync word and zero layer bits; the mask leaves out the MPEG version bit and
    // protection_absent.
    if (size < 7 || data[0] != 0xff || (data[1] & 0xf6) != 0xf0) return std::nullopt;
    AdtsHeader h;
    h.headerSize = (data[1] & 0x01) ? 7 : 9;  // protection_absent
    h.objectType = ((data[2] >> 6) & 0x03) + 1;
    h.frequencyIndex = (data[2] >> 2) & 0x0f;
    h.channelConfig = ((data[2] & 0x01) << 2) | ((data[3] >> 6) & 0x03);
    // The 13-bit frame length spans the low 2 bits of byte 3, all of byte 4 and the top 3 bits of
    // byte 5.
    h.frameSize = (static_cast<size_t>(data[3] & 0x03) << 11) | (static_cast<size_t>(data[4]) << 3) | (data[5] >> 5);
    h.rawBlocks = (data[6] & 0x03) + 1;
    if (h.frequencyIndex >= static_cast<int>(std::size(kFrequencies))) return std::nullopt;
    h.sampleRate = kFrequencies[h.frequencyIndex];
    if (h.frameSize <= h.headerSize || h.frameSize > size) return std::nullopt;
    return h;
}

std::vector<uint8_t> AudioSpecificConfig(const AdtsHeader& header) {
    // AAC LC (2), 48000 Hz (index 3), stereo (2) gives 0x1000 | 0x180 | 0x10 = 0x1190, the bytes
    // 0x11 0x90.
    const unsigned value = (static_cast<unsigned>(header.objectType) << 11) |
                           (static_cast<unsigned>(header.frequencyIndex) << 7) |
                           (static_cast<unsigned>(header.channelConfig) << 3);
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xff)};
}

}  // namespace zevrin
