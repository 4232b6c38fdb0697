/*
 * Builds synthetic byte streams for the framing benchmarks. RealisticStream interleaves audio and
 * video packets on one clock, writing each as a header from stream_packet::AppendHeader followed
 * by random payload. Noise fills a buffer with random bytes and then breaks any accidental
 * four-byte magic. Both use fixed seeds, so the same length always yields the same bytes from run
 * to run.
 */
#include "stream_bytes.h"

#include <random>

#include "common/stream_packet.h"
#include "zevrin/netsdk.h"

namespace zevrin::bench {
namespace {

// The header records the payload length, and exactly `length` random payload bytes follow it, so
// the packets lie back to back with nothing between them.
void AppendPacket(std::vector<uint8_t>& out, int type, uint64_t timestampMs, size_t length, uint32_t sequence,
                  std::mt19937& random) {
    stream_packet::AppendHeader(
        out, {.type = type, .length = static_cast<uint32_t>(length), .sequence = sequence, .timestamp = timestampMs});
    // The range 0..0xFE keeps 0xFF out of every payload byte; header bytes are not limited here.
    std::uniform_int_distribution<int> byte(0, 0xFE);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(static_cast<uint8_t>(byte(random)));
    }
}

}  // namespace

std::vector<uint8_t> RealisticStream(size_t bytes) {
    constexpr double kFps = 25.0;
    constexpr double kVideoBitsPerSecond = 4'000'000.0;
    constexpr int kGop = 50;
    constexpr double kKeyToOther = 8.0;
    constexpr double kAudioFramesPerSecond = 48000.0 / 1024.0;
    constexpr double kAudioBitsPerSecond = 128'000.0;
    // Worked out: gopBytes = 4e6 / 8 / 25 * 50 = 1,000,000; otherBytes = 1e6 / (8 + 49) ≈ 17,544,
    // so a key frame is about 140,351; audioBytes = 128000 / 8 / 46.875 ≈ 341.3, cut to 341.
    const double gopBytes = kVideoBitsPerSecond / 8.0 / kFps * kGop;
    const double otherBytes = gopBytes / (kKeyToOther + kGop - 1);
    const double audioBytes = kAudioBitsPerSecond / 8.0 / kAudioFramesPerSecond;

    // A fixed seed, so a second call with the same length repeats the same sizes and payloads.
    std::mt19937 random(1080);
    std::uniform_real_distribution<double> spread(0.75, 1.25);
    std::vector<uint8_t> out;
    // The loop stops only after out reaches `bytes`, so the last packet can overshoot by up to one
    // key frame (140,351 * 1.25 ≈ 175 KB plus its header); the extra reserve covers that.
    out.reserve(bytes + 200'000);
    uint32_t sequence = 1;
    double audioClock = 0.0;
    for (int frame = 0; out.size() < bytes; ++frame) {
        const double videoTime = frame / kFps;
        // Audio due at or before this picture's time goes first, so frame 0 is preceded by the
        // audio packet at time 0.
        while (audioClock <= videoTime && out.size() < bytes) {
            AppendPacket(out, FRAME_TYPE_AUDIO, static_cast<uint64_t>(audioClock * 1000),
                         static_cast<size_t>(audioBytes), sequence++, random);
            audioClock += 1.0 / kAudioFramesPerSecond;
        }
        const bool key = frame % kGop == 0;
        // Each size is scaled by a factor between 0.75 and 1.25, on top of the 8:1 ratio between
        // key and other frames.
        const double size = (key ? otherBytes * kKeyToOther : otherBytes) * spread(random);
        AppendPacket(out, key ? FRAME_TYPE_KEY : 2, static_cast<uint64_t>(videoTime * 1000), static_cast<size_t>(size),
                     sequence++, random);
    }
    return out;
}

std::vector<uint8_t> Noise(size_t bytes) {
    std::mt19937 random(2016);
    std::uniform_int_distribution<int> byte(0, 0xFE);
    std::vector<uint8_t> out(bytes);
    for (auto& b : out) {
        b = static_cast<uint8_t>(byte(random));
    }
    // Break every accidental magic.
    for (size_t i = 0; i + 4 <= out.size(); ++i) {
        // Only the fourth byte is changed. 0x21 is not 0x20, so this cannot start a new match, and
        // the forward scan has already passed every earlier start.
        if (out[i] == 0x20 && out[i + 1] == 0x05 && out[i + 2] == 0x16 && out[i + 3] == 0x20) {
            out[i + 3] = 0x21;
        }
    }
    return out;
}

}  // namespace zevrin::bench
