/*
 * Rewrites the width and height fields in every sequence parameter set of an H.264 byte stream and
 * copies every other NAL unit byte for byte. WithDeclaredPictureSize splits the stream at 00 00 01
 * start codes. Each SPS payload is unescaped, then BitReader parses it only as far as the size
 * fields. BitWriter rebuilds it with the new sizes and the unchanged tail, and the result is
 * escaped again. An SPS the parser cannot follow makes the whole result empty, and so does a
 * stream with no SPS.
 */
#include "h264_picture_size.h"

#include <cstddef>
#include <optional>

namespace zevrin::test {
namespace {

// The low five bits of the NAL header byte give the unit type, and 7 is a sequence parameter set.
constexpr int kSpsType = 7;

// The payload without emulation prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    // Counts the zero bytes just output. A 3 after two of them is dropped and the count restarts,
    // so 00 00 03 03 keeps its second 3.
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        // Any byte from 0 to 3 after two zeros would read as a start code or an escape, so a 3 is
        // written first: 00 00 01 becomes 00 00 03 01.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

// Reads bits most significant first and keeps a reference to the vector, which must outlive the
// reader. A read past the end gives nullopt, and bits already taken stay consumed.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Position() const { return bit_; }
    std::optional<uint32_t> Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ >= bytes_.size() * 8) return std::nullopt;
            value = value << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        return value;
    }
    // Reads leading zeros, a one, then that many more bits: 0 0 1 1 1 has two zeros and rest 3,
    // giving 3 + 3 = 6. More than 31 zeros would not fit 32 bits and is refused.
    std::optional<uint32_t> Golomb() {  // ue(v); se(v) has the same length
        int zeros = 0;
        for (;;) {
            auto bit = Bits(1);
            if (!bit) return std::nullopt;
            if (*bit) break;
            if (++zeros > 31) return std::nullopt;
        }
        auto rest = Bits(zeros);
        if (!rest) return std::nullopt;
        return ((1u << zeros) - 1) + *rest;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t bit_ = 0;
};

// Appends bits most significant first and opens a zero byte at every eighth bit, so the unwritten
// bits of the last byte are zero.
class BitWriter {
public:
    void Bit(uint32_t bit) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    void Golomb(uint32_t value) {
        // Widened so that 0xFFFFFFFF plus one does not wrap. The output is `length` zeros, then
        // `coded` in length + 1 bits: 79 gives coded 80 (1010000), so length is 6.
        const uint64_t coded = uint64_t{value} + 1;
        int length = 0;
        while ((coded >> length) > 1) ++length;
        for (int i = 0; i < length; ++i) Bit(0);
        for (int i = length; i >= 0; --i) Bit(static_cast<uint32_t>(coded >> i) & 1u);
    }
    std::vector<uint8_t> Finish() {
        Bit(1);  // rbsp_stop_one_bit, then zeros to the byte's end
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// These are the profile_idc values whose SPS carries chroma format, bit depths and the scaling
// matrix flag before log2_max_frame_num.
bool HighProfile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (p == profile) return true;
    }
    return false;
}

// The SPS payload (after the NAL header byte) with the new size.
std::optional<std::vector<uint8_t>> RewriteSps(const std::vector<uint8_t>& rbsp, uint32_t width, uint32_t height) {
    // Walks the fields in SPS order only to find where the width field starts and the height field
    // ends.
    BitReader in(rbsp);
    const auto profile = in.Bits(8);
    if (!profile || !in.Bits(16) || !in.Golomb()) return std::nullopt;  // constraints, level, id
    if (HighProfile(*profile)) {
        const auto chroma = in.Golomb();
        if (!chroma || (*chroma == 3 && !in.Bits(1))) return std::nullopt;
        if (!in.Golomb() || !in.Golomb() || !in.Bits(1)) return std::nullopt;  // depths, bypass
        const auto scalingMatrices = in.Bits(1);
        // Scaling lists would have to be parsed before they could be passed on, so an SPS with
        // them is refused instead.
        if (!scalingMatrices || *scalingMatrices) return std::nullopt;
    }
    if (!in.Golomb()) return std::nullopt;  // log2_max_frame_num_minus4
    const auto orderType = in.Golomb();
    // Type 1 carries a list whose length is itself a field and is not parsed here. Type 0 has one
    // more field, and other types add none.
    if (!orderType || *orderType == 1 || (*orderType == 0 && !in.Golomb())) return std::nullopt;
    if (!in.Golomb() || !in.Bits(1)) return std::nullopt;  // reference frames, gaps
    const size_t sizeStart = in.Position();
    if (!in.Golomb() || !in.Golomb()) return std::nullopt;
    const size_t sizeEnd = in.Position();
    // The rest up to the stop bit goes over unchanged.
    size_t stop = rbsp.size() * 8;
    while (stop > sizeEnd && ((rbsp[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1u) == 0) --stop;
    if (stop <= sizeEnd) return std::nullopt;
    // `stop` now indexes the stop bit itself, which is not copied because Finish writes a new one.
    --stop;

    BitWriter out;
    BitReader copy(rbsp);
    // Copies the bits before the size fields through a second reader started from the beginning;
    // the first reader has already shown these sizeStart bits exist.
    for (size_t i = 0; i < sizeStart; ++i) out.Bit(*copy.Bits(1));
    // Both fields hold the size minus one.
    out.Golomb(width - 1);
    out.Golomb(height - 1);
    // Copies the fields after the sizes, up to but not including the old stop bit.
    for (size_t i = sizeEnd; i < stop; ++i) out.Bit((rbsp[i / 8] >> (7 - i % 8)) & 1u);
    return out.Finish();
}

}  // namespace

// Bytes before the first start code, each start code with its leading zeros, and each non-SPS unit
// all go over unchanged.
std::vector<uint8_t> WithDeclaredPictureSize(const std::vector<uint8_t>& unit, uint32_t widthInMacroblocks,
                                             uint32_t heightInMapUnits) {
    std::vector<uint8_t> out;
    bool rewritten = false;
    size_t i = 0;
    while (i < unit.size()) {
        // The next start code (00 00 01) and the one after it.
        size_t start = i;
        while (start + 3 <= unit.size() && !(unit[start] == 0 && unit[start + 1] == 0 && unit[start + 2] == 1)) ++start;
        // With no further start code, the remainder is copied as it is and the walk ends.
        if (start + 3 > unit.size()) {
            out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(i), unit.end());
            break;
        }
        const size_t header = start + 3;
        size_t next = header;
        while (next + 3 <= unit.size() && !(unit[next] == 0 && unit[next + 1] == 0 && unit[next + 2] == 1)) ++next;
        // The scan halts when fewer than three bytes remain, and the last unit then runs to the
        // end of the stream.
        if (next + 3 > unit.size()) next = unit.size();
        // Zeros just before the next start code belong to it (as in 00 00 00 01) and stay out of
        // this unit. The last unit keeps its trailing zeros.
        size_t end = next;
        while (end > header && unit[end - 1] == 0 && next != unit.size()) --end;  // the next start code's zeros
        // Copies from the end of the previous unit through this start code.
        out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(i),
                   unit.begin() + static_cast<std::ptrdiff_t>(header));
        // The check `header < end` skips a start code with no unit bytes after it.
        if (header < end && (unit[header] & 0x1f) == kSpsType) {
            // The header byte is left out of the payload and written back unchanged before it.
            const auto rbsp = Unescape(unit.data() + header + 1, end - header - 1);
            const auto sps = RewriteSps(rbsp, widthInMacroblocks, heightInMapUnits);
            if (!sps) return {};
            out.push_back(unit[header]);
            const auto escaped = Escape(*sps);
            out.insert(out.end(), escaped.begin(), escaped.end());
            rewritten = true;
        } else {
            out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(header),
                       unit.begin() + static_cast<std::ptrdiff_t>(end));
        }
        // The next search starts at the zeros this unit left out.
        i = end;
    }
    // The result is also empty when the stream holds no SPS, so a caller can tell that nothing was
    // rewritten.
    return rewritten ? out : std::vector<uint8_t>{};
}

}  // namespace zevrin::test
