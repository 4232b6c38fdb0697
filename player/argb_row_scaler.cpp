#include "player/argb_row_scaler.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>
#include <new>

// GCC on Windows does not align the stack for 32-byte values (its bug
// 54412), so the AVX2 path is built for the other x86-64 systems only.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define ZEVRIN_ARGB_ROW_SCALER_AVX2 1
#include <immintrin.h>
#endif

namespace zevrin {

// Up to 8 output pixels whose source pairs lie in the 9 pixels from
// `sourceX`: output k blends source pixel sourceX + offsets[k] and the one
// after it. The weights are byte pairs (64 - f, f) for each of a pixel's 4
// bytes, in the order the byte unpacks leave the pixels: 0, 1, 4, 5, then
// 2, 3, 6, 7.
struct alignas(32) ArgbRowScaler::ColumnGroup {
    int8_t weights[64];
    int32_t sourceX;
    int32_t outputX;
    uint8_t offsets[8];
};

namespace {

constexpr int kGroupPixels = 8;
// Pixels readable after a row's last one: a group loads 9 pixels from the
// start of its span, whose last pixel may be the row's last.
constexpr int32_t kRowTail = kGroupPixels + 8;
// Column weights have 6 bits: the products of a pixel pair then fit a
// signed 16-bit sum, which the multiply-add instruction needs.
constexpr int kWeightBits = 6;

// libyuv's bilinear geometry in 16.16 fixed point: first sample and step.
struct Axis {
    int64_t start = 0, step = 0, last = 0;

    Axis(int32_t source, int32_t size) : last(static_cast<int64_t>(source - 1) << 16) {
        if (size <= source) {
            step = (static_cast<int64_t>(source) << 16) / size;
            start = (step >> 1) - 32768;  // centred samples
        } else if (source > 1 && size > 1) {
            step = ((static_cast<int64_t>(source) << 16) - 0x10001) / (size - 1);  // corner to corner
        }
    }
    // The sample of output `i`, inside the source.
    int64_t At(int32_t i) const { return std::clamp(start + step * i, int64_t{0}, last); }
};

#ifdef ZEVRIN_ARGB_ROW_SCALER_AVX2
// Filters one row: `row` has kRowTail readable pixels after its end. Only
// the first `width` output pixels are written.
__attribute__((target("avx2"))) void FilterColumnsAvx2(const uint8_t* row, const ArgbRowScaler::ColumnGroup* groups,
                                                       size_t count, uint8_t* out, int32_t width) {
    const __m256i rounding = _mm256_set1_epi16(1 << (15 - kWeightBits));  // (x + 32) >> 6 as a rounding multiply
    for (size_t g = 0; g < count; ++g) {
        const ArgbRowScaler::ColumnGroup& group = groups[g];
        const uint8_t* span = row + static_cast<size_t>(group.sourceX) * 4;
        const __m256i offsets = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group.offsets)));
        const __m256i left =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(span)), offsets);
        const __m256i right =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(span + 4)), offsets);
        const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(left, right),
                                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(group.weights)));
        const __m256i high = _mm256_maddubs_epi16(
            _mm256_unpackhi_epi8(left, right), _mm256_load_si256(reinterpret_cast<const __m256i*>(group.weights + 32)));
        const __m256i pixels =
            _mm256_packus_epi16(_mm256_mulhrs_epi16(low, rounding), _mm256_mulhrs_epi16(high, rounding));
        auto* target = out + static_cast<size_t>(group.outputX) * 4;
        // A group of fewer than 8 writes past its end what the next group
        // writes again; only at the row's end must nothing more be written.
        if (group.outputX + kGroupPixels <= width) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), pixels);
        } else {
            alignas(32) uint8_t last[kGroupPixels * 4];
            _mm256_store_si256(reinterpret_cast<__m256i*>(last), pixels);
            std::memcpy(target, last, static_cast<size_t>(width - group.outputX) * 4);
        }
    }
}

// Blends two rows: out = upper + (lower - upper) * weight / 256, with a
// 7-bit weight. The pixels are shifted to signed bytes so that the weights,
// up to 128, can be the unsigned operand of the multiply-add. Where `out` is
// 32-byte aligned (as the display's rows are) it is written with streaming
// stores: the output is read next by the display server, not by this core,
// and a normal store would first fetch each line from the server's cache.
__attribute__((target("avx2"))) void BlendRowsAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out,
                                                   int32_t width, int weight) {
    const int lowerWeight = weight >> 1;  // 1..127: weight 0 is a copy, not a blend
    const __m256i weights = _mm256_set1_epi16(static_cast<int16_t>((lowerWeight << 8) | (128 - lowerWeight)));
    const __m256i toSigned = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i bias = _mm256_set1_epi16(128 * 128 + 64);  // undoes the shift, and rounds
    const bool stream = (reinterpret_cast<uintptr_t>(out) & 31) == 0;
    const size_t bytes = static_cast<size_t>(width) * 4;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i)), toSigned);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i)), toSigned);
        const __m256i low = _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(a, b)), bias);
        const __m256i high = _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(a, b)), bias);
        const __m256i pixels = _mm256_packus_epi16(_mm256_srli_epi16(low, 7), _mm256_srli_epi16(high, 7));
        if (stream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), pixels);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pixels);
        }
    }
    for (; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((upper[i] * (128 - lowerWeight) + lower[i] * lowerWeight + 64) >> 7);
    }
}

// Copies a finished row to `out`, with streaming stores where it is 32-byte
// aligned (see BlendRowsAvx2).
__attribute__((target("avx2"))) void StoreRowAvx2(const uint8_t* row, uint8_t* out, int32_t width) {
    const size_t bytes = static_cast<size_t>(width) * 4;
    if ((reinterpret_cast<uintptr_t>(out) & 31) != 0) {
        std::memcpy(out, row, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
    }
    std::memcpy(out + i, row + i, bytes - i);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

}  // namespace

ArgbRowScaler::ArgbRowScaler() = default;
ArgbRowScaler::~ArgbRowScaler() = default;

bool ArgbRowScaler::Serves(int32_t sourceWidth, int32_t width) {
#ifdef ZEVRIN_ARGB_ROW_SCALER_AVX2
    // At most a quarter as wide: 2 outputs then always share one 9-pixel span.
    return sourceWidth > 0 && width > 0 && static_cast<int64_t>(width) * 4 >= sourceWidth && HasAvx2();
#else
    (void)sourceWidth;
    (void)width;
    return false;
#endif
}

bool ArgbRowScaler::PrepareColumns(int32_t sourceWidth, int32_t width) {
    if (sourceWidth == groupsSourceWidth_ && width == groupsWidth_) return true;
    groups_.clear();
    groupsSourceWidth_ = groupsWidth_ = 0;
    try {
        const Axis axis(sourceWidth, width);
        groups_.reserve(static_cast<size_t>(width));
        for (int32_t i = 0; i < width;) {
            ColumnGroup group{};
            group.outputX = i;
            group.sourceX = static_cast<int32_t>(axis.At(i) >> 16);
            int k = 0;
            for (; k < kGroupPixels && i + k < width; ++k) {
                const int64_t sample = axis.At(i + k);
                const int64_t offset = (sample >> 16) - group.sourceX;
                if (offset >= kGroupPixels) break;
                group.offsets[k] = static_cast<uint8_t>(offset);
                const auto next = static_cast<int8_t>((sample >> (16 - kWeightBits)) & ((1 << kWeightBits) - 1));
                const int slot = (k & 1) + (k & 4 ? 2 : 0) + (k & 2 ? 4 : 0);  // see ColumnGroup
                for (int byte = 0; byte < 4; ++byte) {
                    group.weights[slot * 8 + byte * 2] = static_cast<int8_t>((1 << kWeightBits) - next);
                    group.weights[slot * 8 + byte * 2 + 1] = next;
                }
            }
            groups_.push_back(group);
            i += k;
        }
        blended_.resize((static_cast<size_t>(sourceWidth) + kRowTail) * 4);
    } catch (const std::bad_alloc&) {
        groups_.clear();
        return false;
    }
    groupsSourceWidth_ = sourceWidth;
    groupsWidth_ = width;
    return true;
}

bool ArgbRowScaler::Scale(int32_t sourceWidth, int32_t sourceHeight, const RowSource& rows, uint8_t* pixels,
                          int32_t stride, int32_t width, int32_t height, const BlendedRowSource& blendedRows) {
    if (sourceHeight <= 0 || !Serves(sourceWidth, width) || height <= 0 || pixels == nullptr) return false;
#ifdef ZEVRIN_ARGB_ROW_SCALER_AVX2
    // The streaming stores are done, on every way out, before the caller
    // hands the pixels on.
    struct FenceOnExit {
        ~FenceOnExit() { _mm_sfence(); }
    } fence;
    if (!PrepareColumns(sourceWidth, width)) return false;
    const Axis vertical(sourceHeight, height);
    const size_t sourceBytes = static_cast<size_t>(sourceWidth) * 4;
    const size_t slotBytes = (static_cast<size_t>(width) + kGroupPixels) * 4;
    // A source row with the tail the column filter reads: its last pixel
    // repeated, which the row's last output pairs with itself.
    const auto withTail = [&](const uint8_t* row, uint8_t* into) {
        if (row != into) std::memcpy(into, row, sourceBytes);
        for (int32_t x = sourceWidth; x < sourceWidth + kRowTail; ++x) {
            std::memcpy(into + static_cast<size_t>(x) * 4, into + sourceBytes - 4, 4);
        }
    };
    if (filtered_.size() < 2 * slotBytes) {
        try {
            filtered_.resize(2 * slotBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (height > sourceHeight) {
        // Taller: each source row filtered across once, into one of two
        // slots, and the output rows blended from those.
        int32_t held[2] = {-1, -1};
        const auto filteredRow = [&](int32_t index) -> const uint8_t* {
            uint8_t* slot = filtered_.data() + static_cast<size_t>(index & 1) * slotBytes;
            if (held[index & 1] == index) return slot;
            const uint8_t* row = rows(index);
            if (row == nullptr) return nullptr;
            withTail(row, blended_.data());
            FilterColumnsAvx2(blended_.data(), groups_.data(), groups_.size(), slot, width + kGroupPixels);
            held[index & 1] = index;
            return slot;
        };
        for (int32_t y = 0; y < height; ++y) {
            const int64_t sample = vertical.At(y);
            const auto top = static_cast<int32_t>(sample >> 16);
            const int weight = static_cast<int>((sample >> 8) & 0xff);
            uint8_t* out = pixels + static_cast<ptrdiff_t>(y) * stride;
            const uint8_t* upper = filteredRow(top);
            if (upper == nullptr) return false;
            if (weight >> 1 == 0 || top + 1 >= sourceHeight) {  // the blend's 7-bit weight would be 0
                StoreRowAvx2(upper, out, width);
                continue;
            }
            const uint8_t* lower = filteredRow(top + 1);
            if (lower == nullptr) return false;
            BlendRowsAvx2(upper, lower, out, width, weight);
        }
        return true;
    }
    // As tall or shorter: the two source rows blended first, then filtered
    // across into the output.
    uint8_t* const blended = blended_.data();
    for (int32_t y = 0; y < height; ++y) {
        const int64_t sample = vertical.At(y);
        const auto top = static_cast<int32_t>(sample >> 16);
        const int weight = static_cast<int>((sample >> 8) & 0xff);
        const bool blend = weight != 0 && top + 1 < sourceHeight;
        const uint8_t* upper = blend && blendedRows ? blendedRows(top, weight) : rows(top);
        if (upper == nullptr) return false;
        if (blend && !blendedRows) {
            const uint8_t* lower = rows(top + 1);
            if (lower == nullptr) return false;
            libyuv::ARGBInterpolate(upper, 0, lower, 0, blended, 0, sourceWidth, 1, weight);
            upper = blended;
        }
        withTail(upper, blended);
        // Filtered into a slot first, so that the display's row is written
        // once, whole, with streaming stores.
        FilterColumnsAvx2(blended, groups_.data(), groups_.size(), filtered_.data(), width + kGroupPixels);
        StoreRowAvx2(filtered_.data(), pixels + static_cast<ptrdiff_t>(y) * stride, width);
    }
    return true;
#else
    (void)rows;
    (void)stride;
    (void)blendedRows;
    return false;
#endif
}

}  // namespace zevrin
