/*
 * Builds a 7-byte ADTS header in front of each raw AAC frame so the frame can be decoded on its
 * own.
 */
#include "adts.h"

namespace zevrin::device {

int AdtsFrequencyIndex(int sampleRate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i) {
        if (kRates[i] == sampleRate) return i;
    }
    return -1;
}

void AppendAdtsFrame(std::vector<uint8_t>& out, const uint8_t* raw, size_t size, int objectType, int sampleRate,
                     int channels) {
    // The 13-bit length counts the header as well and is split over three bytes: a 300-byte frame
    // gives 307, written as 0 in the two low bits of byte 3, 0x26 in byte 4 and 0x7F in byte 5.
    const size_t length = size + 7;
    // An unknown rate falls back to index 3, the 48000 Hz entry.
    const int freq = AdtsFrequencyIndex(sampleRate) < 0 ? 3 : AdtsFrequencyIndex(sampleRate);
    // ADTS stores the object type minus one, so AAC LC (2) becomes 1.
    const int profile = (objectType - 1) & 3;
    const uint8_t header[7] = {
        0xFF,
        0xF1,  // MPEG-4, layer 0, no CRC
        static_cast<uint8_t>((profile << 6) | (freq << 2) | ((channels >> 2) & 1)),
        static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)),
        static_cast<uint8_t>((length >> 3) & 0xFF),
        static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
        0xFC,  // buffer fullness 0x7FF (variable), one raw block
    };
    out.insert(out.end(), header, header + 7);
    out.insert(out.end(), raw, raw + size);
}

}  // namespace zevrin::device
