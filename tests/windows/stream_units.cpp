/*
 * Reads a whole file into bytes and cuts byte spans into the units a decoder takes, without
 * copying: every span returned points into the stream passed in, so that stream must outlive the
 * result. splitAccessUnits finds start codes whose next byte is an access unit delimiter,
 * splitAdtsFrames walks ADTS headers by the frame length each one carries, and splitFixed cuts
 * equal slices with a shorter last one.
 */
#include "stream_units.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zevrin::windows_chain {

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

bool isDelimiter(std::uint8_t nalHeader, VideoCodec codec) {
    // H.264 keeps the NAL type in the low 5 bits of the header byte and HEVC in bits 1 to 6: 0x09
    // gives H.264 type 9, 0x46 gives (0x46 >> 1) & 0x3f = 35.
    return codec == VideoCodec::H264 ? (nalHeader & 0x1f) == 9 : ((nalHeader >> 1) & 0x3f) == 35;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAccessUnits(std::span<const std::uint8_t> stream, VideoCodec codec) {
    // Start offsets of the delimiters' start codes (00 00 01, or 00 00 00 01).
    std::vector<std::size_t> starts;
    // The bound keeps stream[i + 3] inside the stream, so a start code in the last three bytes is
    // never taken.
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && isDelimiter(stream[i + 3], codec)) {
            // A zero just before 00 00 01 makes it a four-byte start code, so the unit starts one
            // byte earlier and that zero is not left at the end of the unit before.
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
        }
    }
    std::vector<std::span<const std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Each unit runs up to the next delimiter's start code; the last one runs to the end of
        // the stream.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.push_back(stream.subspan(starts[k], end - starts[k]));
    }
    return units;
}

std::vector<std::span<const std::uint8_t>> splitAdtsFrames(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> frames;
    std::size_t at = 0;
    while (at + 7 <= stream.size()) {
        const auto* h = stream.data() + at;
        if (h[0] != 0xff || (h[1] & 0xf0) != 0xf0) break;
        // The 13-bit frame length, header included: the low 2 bits of byte 3, all of byte 4, the
        // top 3 bits of byte 5.
        const std::size_t length = ((h[3] & 0x03u) << 11) | (h[4] << 3) | (h[5] >> 5);
        // A length under the 7-byte header could not move at forward, and one past the end is a
        // truncated frame.
        if (length < 7 || at + length > stream.size()) break;
        frames.push_back(stream.subspan(at, length));
        at += length;
    }
    return frames;
}

std::vector<std::span<const std::uint8_t>> splitFixed(std::span<const std::uint8_t> stream, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> slices;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        slices.push_back(stream.subspan(at, std::min(size, stream.size() - at)));
    }
    return slices;
}

}  // namespace zevrin::windows_chain
