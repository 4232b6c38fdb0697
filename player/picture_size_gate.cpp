/*
 * Scans an H.264 or HEVC byte stream for sequence parameter sets, reads each one just far enough
 * to reach the coded size it declares, and checks that size against kMaxPictureSide and
 * kMaxPicturePixels. CheckDeclaredPictureSize finds each start code, marks out the unit up to the
 * next one, and gives an RbspReader over its payload to H264SpsSize or HevcSpsSize. Those read the
 * fields in the order the syntax fixes and return nullopt on the first read that fails. The first
 * unreadable or oversized SPS makes the verdict OutOfBound; a stream with no SPS gives None.
 */
#include "player/picture_size_gate.h"

#include <optional>

#include "player/decoded_media.h"

namespace zevrin {
namespace {

constexpr int kH264SpsType = 7;
constexpr int kHevcSpsType = 33;

// Bits of one NAL unit's payload, emulation prevention bytes (the 03 in
// 00 00 03) left out. Every read past the end fails.
class RbspReader {
public:
    RbspReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Reads `count` bits, most significant first; `count` must be at most 32 to fit the result. A
    // bit position of 0 means the next bit comes from a fresh byte.
    std::optional<uint32_t> Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ == 0 && !NextByte()) return std::nullopt;
            value = value << 1 | ((current_ >> (7 - bit_)) & 1u);
            bit_ = (bit_ + 1) % 8;
        }
        return value;
    }
    bool Skip(int count) {
        while (count > 0) {
            // Steps of 24 keep each Bits call well inside its 32-bit limit.
            const int step = count > 24 ? 24 : count;
            if (!Bits(step)) return false;
            count -= step;
        }
        return true;
    }
    // ue(v); se(v) has the same length, and its value is not needed here.
    std::optional<uint32_t> Golomb() {
        // Counts the leading zeros, then reads that many more bits; the value is 2^zeros - 1 +
        // rest. Example: 00101 gives 2 zeros, rest 1, value 4 - 1 + 1 = 4. More than 31 zeros is
        // refused because the value would not fit 32 bits.
        int zeros = 0;
        for (;;) {
            const auto bit = Bits(1);
            if (!bit) return std::nullopt;
            if (*bit != 0) break;
            if (++zeros > 31) return std::nullopt;
        }
        const auto rest = Bits(zeros);
        if (!rest) return std::nullopt;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + *rest);
    }

private:
    bool NextByte() {
        if (at_ >= size_) return false;
        // After two zero bytes a 03 is dropped and the count of zeros starts again, so 00 00 03 01
        // reads as 00 00 01.
        if (zeros_ >= 2 && data_[at_] == 3) {
            ++at_;
            zeros_ = 0;
            if (at_ >= size_) return false;
        }
        current_ = data_[at_++];
        zeros_ = current_ == 0 ? zeros_ + 1 : 0;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    int zeros_ = 0;
    uint8_t current_ = 0;
    int bit_ = 0;
};

struct PictureSize {
    uint64_t width, height;
};

bool Within(const PictureSize& size) {
    return size.width > 0 && size.height > 0 && size.width <= static_cast<uint64_t>(kMaxPictureSide) &&
           size.height <= static_cast<uint64_t>(kMaxPictureSide) &&
           size.width * size.height <= static_cast<uint64_t>(kMaxPicturePixels);
}

bool SkipScalingList(RbspReader& in, int count) {
    // Reads only as many codes as the list holds. Once `next` reaches 0, no further codes are read
    // and the remaining entries repeat `last`. The modulo keeps `next` in 0..255.
    int last = 8, next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            const auto code = in.Golomb();
            if (!code) return false;
            // se(v): 0, 1, -1, 2, -2 ...
            const int64_t delta = (*code & 1u) ? (int64_t{*code} + 1) / 2 : -(int64_t{*code} / 2);
            next = static_cast<int>(((last + delta) % 256 + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// The coded size an H.264 SPS declares (after its header byte).
std::optional<PictureSize> H264SpsSize(RbspReader& in) {
    const auto profile = in.Bits(8);
    if (!profile || !in.Skip(16) || !in.Golomb()) return std::nullopt;  // constraints, level, id
    // Only these profiles carry chroma format, bit depths and scaling matrices before the common
    // fields.
    static constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    bool high = false;
    for (uint32_t p : kHighProfiles) high = high || p == *profile;
    if (high) {
        const auto chroma = in.Golomb();
        if (!chroma || (*chroma == 3 && !in.Skip(1))) return std::nullopt;
        if (!in.Golomb() || !in.Golomb() || !in.Skip(1)) return std::nullopt;  // depths, bypass
        const auto matrices = in.Bits(1);
        if (!matrices) return std::nullopt;
        if (*matrices != 0) {
            // 8 lists, or 12 for chroma format 3 (4:4:4). The first six have 16 entries and the
            // rest have 64.
            for (int i = 0; i < (*chroma != 3 ? 8 : 12); ++i) {
                const auto present = in.Bits(1);
                if (!present || (*present != 0 && !SkipScalingList(in, i < 6 ? 16 : 64))) return std::nullopt;
            }
        }
    }
    if (!in.Golomb()) return std::nullopt;  // log2_max_frame_num_minus4
    const auto orderType = in.Golomb();
    if (!orderType) return std::nullopt;
    if (*orderType == 0) {
        if (!in.Golomb()) return std::nullopt;
    } else if (*orderType == 1) {
        if (!in.Skip(1) || !in.Golomb() || !in.Golomb()) return std::nullopt;
        const auto cycle = in.Golomb();
        // A cycle longer than 255 is refused, which also bounds the loop below.
        if (!cycle || *cycle > 255) return std::nullopt;
        for (uint32_t i = 0; i < *cycle; ++i) {
            if (!in.Golomb()) return std::nullopt;
        }
    }
    if (!in.Golomb() || !in.Skip(1)) return std::nullopt;  // reference frames, gaps
    const auto widthInMacroblocks = in.Golomb();
    const auto heightInMapUnits = in.Golomb();
    const auto framesOnly = in.Bits(1);
    if (!widthInMacroblocks || !heightInMapUnits || !framesOnly) return std::nullopt;
    // Example: width code 119 gives 1920. Height code 67 gives 1088 when only frames are coded,
    // and 2176 when the map units are field pairs.
    return PictureSize{(uint64_t{*widthInMacroblocks} + 1) * 16,
                       (uint64_t{*heightInMapUnits} + 1) * 16 * (*framesOnly != 0 ? 1 : 2)};
}

// The size an HEVC SPS declares (after its two header bytes).
std::optional<PictureSize> HevcSpsSize(RbspReader& in) {
    if (!in.Skip(4)) return std::nullopt;  // video parameter set id
    const auto subLayers = in.Bits(3);     // max_sub_layers_minus1
    if (!subLayers || !in.Skip(1)) return std::nullopt;
    // profile_tier_level: the general profile (88 bits) and level (8).
    if (!in.Skip(96)) return std::nullopt;
    bool profilePresent[8] = {}, levelPresent[8] = {};
    // Sub-layers are at most 7 (a 3-bit field), so the arrays of 8 are never overrun.
    for (uint32_t i = 0; i < *subLayers; ++i) {
        const auto profile = in.Bits(1), level = in.Bits(1);
        if (!profile || !level) return std::nullopt;
        profilePresent[i] = *profile != 0;
        levelPresent[i] = *level != 0;
    }
    // With sub-layers present, the flag pairs are padded to eight with 2-bit fields. Example: 3
    // sub-layers means 10 bits are skipped.
    if (*subLayers > 0 && !in.Skip(2 * (8 - static_cast<int>(*subLayers)))) return std::nullopt;
    for (uint32_t i = 0; i < *subLayers; ++i) {
        if ((profilePresent[i] && !in.Skip(88)) || (levelPresent[i] && !in.Skip(8))) return std::nullopt;
    }
    if (!in.Golomb()) return std::nullopt;  // sps id
    const auto chroma = in.Golomb();
    if (!chroma || (*chroma == 3 && !in.Skip(1))) return std::nullopt;
    const auto width = in.Golomb();
    const auto height = in.Golomb();
    if (!width || !height) return std::nullopt;
    // HEVC states its size in luma samples, so no multiplying is needed.
    return PictureSize{*width, *height};
}

}  // namespace

DeclaredPictureSize CheckDeclaredPictureSize(const uint8_t* payload, size_t size, bool hevc) {
    DeclaredPictureSize verdict = DeclaredPictureSize::None;
    // H.264 has one header byte and HEVC two. The loop bound keeps every header byte inside the
    // payload.
    const size_t headerBytes = hevc ? 2 : 1;
    for (size_t i = 0; i + 3 + headerBytes <= size; ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
        const uint8_t* unit = payload + i + 3;
        // H.264 keeps the type in the low 5 bits; HEVC keeps it in bits 1 to 6 of the first header
        // byte.
        const int type = hevc ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f;
        if (type != (hevc ? kHevcSpsType : kH264SpsType)) continue;
        // The unit runs to the next start code (which it never holds) or the end.
        size_t end = i + 3 + headerBytes;
        while (end + 3 <= size && !(payload[end] == 0 && payload[end + 1] == 0 && payload[end + 2] == 1)) ++end;
        // If no later start code is found, the unit runs to the end of the payload.
        if (end + 3 > size) end = size;
        RbspReader in(unit + headerBytes, end - (i + 3 + headerBytes));
        // One that cannot be read up to its size (cut short, or a code longer
        // than 32 bits) is refused too: FFmpeg may still read a size from it.
        const auto declared = hevc ? HevcSpsSize(in) : H264SpsSize(in);
        // Returns at once, so SPS units later in the payload are not examined.
        if (!declared || !Within(*declared)) return DeclaredPictureSize::OutOfBound;
        verdict = DeclaredPictureSize::WithinBound;
    }
    return verdict;
}

}  // namespace zevrin
