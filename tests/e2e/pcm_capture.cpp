/*
 * Reads a raw capture of little-endian signed 16-bit samples and estimates the pitch of the tone
 * in it. ToneFrequency works on ReadCapture's output. It finds the longest stretch of channel 0
 * that is not broken by more than 5 ms of near-silence, then counts rising zero crossings across
 * that stretch.
 */
#include "pcm_capture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zevrin::test {

std::vector<int16_t> ReadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file into memory; a file that cannot be opened gives no bytes and so no
    // samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd trailing byte is dropped.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

double ToneFrequency(const std::vector<int16_t>& samples, int channels, int sampleRate) {
    // Take the longest run of frames whose samples are not near silence.
    size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t bestStart = 0, bestLength = 0, start = 0;
    size_t quiet = 0;
    for (size_t f = 0; f < frames; ++f) {
        int value = std::abs(samples[f * static_cast<size_t>(channels)]);
        quiet = value < 200 ? quiet + 1 : 0;
        // At 48000 Hz the threshold is 240, so the 241st quiet frame in a row closes the run.
        if (quiet > static_cast<size_t>(sampleRate / 200)) {  // 5 ms of silence ends a run
            if (f - start > bestLength) {
                bestLength = f - start;
                bestStart = start;
            }
            start = f + 1;
        }
    }
    // The run still open at the end of the capture competes too.
    if (frames - start > bestLength) {
        bestLength = frames - start;
        bestStart = start;
    }
    // Less than 0.1 s of sound (4800 frames at 48000 Hz) counts as silence.
    if (bestLength < static_cast<size_t>(sampleRate / 10)) return 0;
    int crossings = 0;
    for (size_t f = bestStart + 1; f < bestStart + bestLength; ++f) {
        int16_t previous = samples[(f - 1) * static_cast<size_t>(channels)];
        int16_t current = samples[f * static_cast<size_t>(channels)];
        if (previous < 0 && current >= 0) ++crossings;
    }
    // 440 crossings over 48000 frames at 48000 Hz gives 440 Hz.
    return static_cast<double>(crossings) * sampleRate / static_cast<double>(bestLength);
}

}  // namespace zevrin::test
