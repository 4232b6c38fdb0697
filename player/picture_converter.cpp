#include "player/picture_converter.h"

#include "common/ffmpeg_memory_owner.h"
#include "common/ffmpeg_scale_owners.h"
#include "player/argb_row_scaler.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <array>
#include <cstddef>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zevrin {
namespace {

template <typename Sample>
using ConvertToArgb = int (*)(const Sample*, int, const Sample*, int, const Sample*, int, uint8_t*, int,
                              const libyuv::YuvConstants*, int, int);
template <typename Sample>
using ScalePlanes = int (*)(const Sample*, int, const Sample*, int, const Sample*, int, int, int, Sample*, int, Sample*,
                            int, Sample*, int, int, int, libyuv::FilterMode);

// A planar YUV layout libyuv converts and scales.
struct LibyuvLayout {
    AVPixelFormat format;
    bool fullRange;  // the yuvj formats
    int chromaShiftX, chromaShiftY;
    ConvertToArgb<uint8_t> convert8;
    ScalePlanes<uint8_t> scale8;
    ConvertToArgb<uint16_t> convert16;  // 10-bit samples in 16-bit words
    ScalePlanes<uint16_t> scale16;
};

constexpr LibyuvLayout kLibyuvLayouts[] = {
    {AV_PIX_FMT_YUV420P, false, 1, 1, libyuv::I420ToARGBMatrix, libyuv::I420Scale, nullptr, nullptr},
    {AV_PIX_FMT_YUVJ420P, true, 1, 1, libyuv::I420ToARGBMatrix, libyuv::I420Scale, nullptr, nullptr},
    {AV_PIX_FMT_YUV422P, false, 1, 0, libyuv::I422ToARGBMatrix, libyuv::I422Scale, nullptr, nullptr},
    {AV_PIX_FMT_YUVJ422P, true, 1, 0, libyuv::I422ToARGBMatrix, libyuv::I422Scale, nullptr, nullptr},
    {AV_PIX_FMT_YUV444P, false, 0, 0, libyuv::I444ToARGBMatrix, libyuv::I444Scale, nullptr, nullptr},
    {AV_PIX_FMT_YUVJ444P, true, 0, 0, libyuv::I444ToARGBMatrix, libyuv::I444Scale, nullptr, nullptr},
#if AV_HAVE_BIGENDIAN == 0
    {AV_PIX_FMT_YUV420P10LE, false, 1, 1, nullptr, nullptr, libyuv::I010ToARGBMatrix, libyuv::I420Scale_16},
    {AV_PIX_FMT_YUV422P10LE, false, 1, 0, nullptr, nullptr, libyuv::I210ToARGBMatrix, libyuv::I422Scale_16},
    {AV_PIX_FMT_YUV444P10LE, false, 0, 0, nullptr, nullptr, libyuv::I410ToARGBMatrix, libyuv::I444Scale_16},
#endif
};

const LibyuvLayout* FindLibyuvLayout(int32_t format) {
    for (const LibyuvLayout& layout : kLibyuvLayouts) {
        if (layout.format == format) return &layout;
    }
    return nullptr;
}

// The yuvj formats are their yuv twins with full range; libswscale wants the
// twin and the range said separately (it complains about the yuvj ones).
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format, bool* fullRange) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            *fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            *fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            *fullRange = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            *fullRange = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            *fullRange = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

enum class Matrix { Bt601, Bt709, Bt2020 };

Matrix MatrixOf(const DecodedPicture& picture) {
    switch (picture.colourSpace) {
        case AVCOL_SPC_BT709:
            return Matrix::Bt709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return Matrix::Bt2020;
        default:
            return Matrix::Bt601;  // what an untagged picture has always been shown with
    }
}

// libyuv's constants for a matrix and range; the Yvu ones read the planes in
// the other order, which turns its ARGB (B, G, R, A in memory) into ABGR.
const libyuv::YuvConstants* ConstantsFor(Matrix matrix, bool fullRange, bool swapChroma) {
    using namespace libyuv;
    switch (matrix) {
        case Matrix::Bt709:
            if (swapChroma) return fullRange ? &kYvuF709Constants : &kYvuH709Constants;
            return fullRange ? &kYuvF709Constants : &kYuvH709Constants;
        case Matrix::Bt2020:
            if (swapChroma) return fullRange ? &kYvuV2020Constants : &kYvu2020Constants;
            return fullRange ? &kYuvV2020Constants : &kYuv2020Constants;
        case Matrix::Bt601:
            break;
    }
    if (swapChroma) return fullRange ? &kYvuJPEGConstants : &kYvuI601Constants;
    return fullRange ? &kYuvJPEGConstants : &kYuvI601Constants;
}

int SwscaleColourspace(Matrix matrix) {
    switch (matrix) {
        case Matrix::Bt709:
            return SWS_CS_ITU709;
        case Matrix::Bt2020:
            return SWS_CS_BT2020;
        case Matrix::Bt601:
            break;
    }
    return SWS_CS_ITU601;
}

// Memory aligned for SIMD, grown when a larger size is asked for.
class ScratchBuffer {
public:
    uint8_t* Get(size_t bytes) {
        if (bytes > size_) {
            data_.reset();  // first, so that the two are never held at once
            data_.reset(static_cast<uint8_t*>(av_malloc(bytes)));
            size_ = data_ != nullptr ? bytes : 0;
        }
        return data_.get();
    }

private:
    AvMemoryPtr<uint8_t> data_;
    size_t size_ = 0;
};

constexpr int32_t kRowAlignment = 64;

// Chroma samples along a side of `size` luma samples, subsampled by 2^shift.
int32_t ChromaSize(int32_t size, int shift) { return (size + (1 << shift) - 1) >> shift; }

int32_t AlignedRow(int64_t bytes) {
    return static_cast<int32_t>((bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment);
}

}  // namespace

struct PictureConverter::Impl {
    bool displayIsArgb = false;  // libyuv's ARGB: B, G, R, A in memory
    bool displayIsAbgr = false;  // R, G, B, A in memory
    // The display's format as libswscale is asked for it: 32-bit layouts as
    // their alpha twins, whose conversions libswscale has in SIMD (for the
    // padding byte it has none and says so); the server ignores that byte.
    AVPixelFormat swscaleDisplayFormat = AV_PIX_FMT_NONE;

    ScratchBuffer scratch;
    ScratchBuffer rowSlots;     // two converted rows for the row scaler
    ScratchBuffer blendedRows;  // a row of each plane blended from two, and that row converted
    ArgbRowScaler rowScaler;

    // libswscale's scaler and what it was made for.
    SwsContextPtr scaler;
    struct ScalerKey {
        int32_t sourceWidth, sourceHeight, sourceFormat, width, height;
        bool fullRange;
        Matrix matrix;
        bool operator==(const ScalerKey&) const = default;
    } scalerKey{};

    template <typename Sample>
    bool ConvertWithLibyuv(const DecodedPicture& picture, const LibyuvLayout& layout, ConvertToArgb<Sample> convert,
                           ScalePlanes<Sample> scale, uint8_t* pixels, int32_t stride, int32_t width, int32_t height);
    bool ConvertWithSwscale(const DecodedPicture& picture, uint8_t* pixels, int32_t stride, int32_t width,
                            int32_t height);
    // Scales a whole converted picture bilinearly.
    bool ScaleArgb(const uint8_t* whole, int32_t wholeStride, int32_t wholeWidth, int32_t wholeHeight, uint8_t* pixels,
                   int32_t stride, int32_t width, int32_t height);
};

// Planes of one picture (the decoded one or one scaled from it) as libyuv
// reads them: strides in samples, chroma in the order the display wants.
template <typename Sample>
struct PlaneSet {
    const Sample *y, *u, *v;
    int yStride, uStride, vStride;
    int32_t width, height;
};

// Bilinear scaling either way. Shrinking a picture to less than a third of
// its area (a sixth where the row scaler serves), scaling the planes first
// touches the fewest bytes; otherwise converting at the picture's size and
// scaling the 32-bit pixels is cheaper (a 32-bit scaler is faster per pixel
// than three plane scalers). Where the row scaler serves, each row is
// converted just before it is read (pairs of rows blended in YUV first when
// shrinking), and the display's pixels are written once, with streaming
// stores.
template <typename Sample>
bool PictureConverter::Impl::ConvertWithLibyuv(const DecodedPicture& picture, const LibyuvLayout& layout,
                                               ConvertToArgb<Sample> convert, ScalePlanes<Sample> scale,
                                               uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
    constexpr int kSampleBytes = sizeof(Sample);
    const bool fullRange = layout.fullRange || picture.colourRange == AVCOL_RANGE_JPEG;
    const libyuv::YuvConstants* constants = ConstantsFor(MatrixOf(picture), fullRange, displayIsAbgr);
    // For ABGR the chroma planes go in the other order, with the Yvu constants.
    const int u = displayIsAbgr ? 2 : 1, v = displayIsAbgr ? 1 : 2;
    PlaneSet<Sample> planes{reinterpret_cast<const Sample*>(picture.planes[0].data),
                            reinterpret_cast<const Sample*>(picture.planes[u].data),
                            reinterpret_cast<const Sample*>(picture.planes[v].data),
                            picture.planes[0].stride / kSampleBytes,
                            picture.planes[u].stride / kSampleBytes,
                            picture.planes[v].stride / kSampleBytes,
                            picture.width,
                            picture.height};

    const int64_t area = static_cast<int64_t>(width) * height;
    const int64_t pictureArea = static_cast<int64_t>(picture.width) * picture.height;
    const bool rowScalerServes = ArgbRowScaler::Serves(picture.width, width);
    if (area * (rowScalerServes ? 6 : 3) < pictureArea) {
        const int32_t chromaWidth = ChromaSize(width, layout.chromaShiftX);
        const int32_t chromaHeight = ChromaSize(height, layout.chromaShiftY);
        const int32_t lumaRow = AlignedRow(static_cast<int64_t>(width) * kSampleBytes);
        const int32_t chromaRow = AlignedRow(static_cast<int64_t>(chromaWidth) * kSampleBytes);
        const size_t lumaBytes = static_cast<size_t>(lumaRow) * height;
        const size_t chromaBytes = static_cast<size_t>(chromaRow) * chromaHeight;
        uint8_t* scaled = scratch.Get(lumaBytes + 2 * chromaBytes);
        if (scaled == nullptr) return false;
        auto* sy = reinterpret_cast<Sample*>(scaled);
        auto* su = reinterpret_cast<Sample*>(scaled + lumaBytes);
        auto* sv = reinterpret_cast<Sample*>(scaled + lumaBytes + chromaBytes);
        const int lumaStride = lumaRow / kSampleBytes, chromaStride = chromaRow / kSampleBytes;
        if (scale(planes.y, planes.yStride, planes.u, planes.uStride, planes.v, planes.vStride, picture.width,
                  picture.height, sy, lumaStride, su, chromaStride, sv, chromaStride, width, height,
                  libyuv::kFilterBilinear) != 0) {
            return false;
        }
        planes = {sy, su, sv, lumaStride, chromaStride, chromaStride, width, height};
    }

    // At the planes' own size libyuv converts straight into the display's
    // pixels: measured, that beats converting rows into slots and copying.
    if (planes.width == width && planes.height == height) {
        return convert(planes.y, planes.yStride, planes.u, planes.uStride, planes.v, planes.vStride, pixels, stride,
                       constants, width, height) == 0;
    }
    if (rowScalerServes) {  // the planes are the picture's here
        // Each row converted into one of two slots: the scaler blends a row
        // with the next. Where the view is much shorter, pairs of rows are
        // blended before converting (1 to 3 bytes a pixel, not 8), and each
        // output row costs one conversion, not up to two.
        const int32_t slotStride = AlignedRow(static_cast<int64_t>(planes.width) * 4);
        uint8_t* slots = rowSlots.Get(static_cast<size_t>(slotStride) * 2);
        if (slots == nullptr) return false;
        const int32_t chromaWidth = ChromaSize(planes.width, layout.chromaShiftX);
        const int32_t lumaBytes = AlignedRow(static_cast<int64_t>(planes.width) * kSampleBytes);
        const int32_t chromaBytes = AlignedRow(static_cast<int64_t>(chromaWidth) * kSampleBytes);
        const auto interpolate = [](const Sample* upper, const Sample* lower, Sample* into, int32_t samples,
                                    int weight) {
            if constexpr (sizeof(Sample) == 1) {
                libyuv::InterpolatePlane(upper, 0, lower, 0, into, 0, samples, 1, weight);
            } else {
                libyuv::InterpolatePlane_16(upper, 0, lower, 0, into, 0, samples, 1, weight);
            }
        };
        const auto blendedRow = [&](int32_t top, int weight) -> const uint8_t* {
            // Asked for only when shrinking: enlarging needs none of this memory.
            uint8_t* converted = blendedRows.Get(static_cast<size_t>(slotStride) + lumaBytes + 2 * chromaBytes);
            if (converted == nullptr) return nullptr;
            auto* by = reinterpret_cast<Sample*>(converted + slotStride);
            auto* bu = reinterpret_cast<Sample*>(converted + slotStride + lumaBytes);
            auto* bv = reinterpret_cast<Sample*>(converted + slotStride + lumaBytes + chromaBytes);
            interpolate(planes.y + static_cast<ptrdiff_t>(top) * planes.yStride,
                        planes.y + static_cast<ptrdiff_t>(top + 1) * planes.yStride, by, planes.width, weight);
            const ptrdiff_t upperChroma = top >> layout.chromaShiftY, lowerChroma = (top + 1) >> layout.chromaShiftY;
            const Sample* blendedU = planes.u + upperChroma * planes.uStride;
            const Sample* blendedV = planes.v + upperChroma * planes.vStride;
            if (lowerChroma != upperChroma) {  // otherwise both rows share their chroma
                interpolate(blendedU, planes.u + lowerChroma * planes.uStride, bu, chromaWidth, weight);
                interpolate(blendedV, planes.v + lowerChroma * planes.vStride, bv, chromaWidth, weight);
                blendedU = bu;
                blendedV = bv;
            }
            if (convert(by, 0, blendedU, 0, blendedV, 0, converted, slotStride, constants, planes.width, 1) != 0) {
                return nullptr;
            }
            return converted;
        };
        int32_t held[2] = {-1, -1};
        const auto row = [&](int32_t index) -> const uint8_t* {
            const int slot = index & 1;
            uint8_t* converted = slots + static_cast<ptrdiff_t>(slot) * slotStride;
            if (held[slot] == index) return converted;
            const ptrdiff_t chroma = index >> layout.chromaShiftY;
            if (convert(planes.y + static_cast<ptrdiff_t>(index) * planes.yStride, planes.yStride,
                        planes.u + chroma * planes.uStride, planes.uStride, planes.v + chroma * planes.vStride,
                        planes.vStride, converted, slotStride, constants, planes.width, 1) != 0) {
                return nullptr;
            }
            held[slot] = index;
            return converted;
        };
        // Blending first saves the conversions of the source rows the view
        // skips: measured worth it from 1.5 times shorter; at 1.3 times the
        // blends cost what they saved.
        const bool blendFirst = int64_t{planes.height} * 2 >= int64_t{height} * 3;
        return rowScaler.Scale(planes.width, planes.height, row, pixels, stride, width, height,
                               blendFirst ? ArgbRowScaler::BlendedRowSource(blendedRow) : nullptr);
    }
    const int32_t wholeStride = AlignedRow(static_cast<int64_t>(picture.width) * 4);
    uint8_t* whole = scratch.Get(static_cast<size_t>(wholeStride) * picture.height);
    if (whole == nullptr) return false;
    return convert(planes.y, planes.yStride, planes.u, planes.uStride, planes.v, planes.vStride, whole, wholeStride,
                   constants, picture.width, picture.height) == 0 &&
           ScaleArgb(whole, wholeStride, picture.width, picture.height, pixels, stride, width, height);
}

bool PictureConverter::Impl::ScaleArgb(const uint8_t* whole, int32_t wholeStride, int32_t wholeWidth,
                                       int32_t wholeHeight, uint8_t* pixels, int32_t stride, int32_t width,
                                       int32_t height) {
    if (ArgbRowScaler::Serves(wholeWidth, width)) {
        const auto row = [&](int32_t index) { return whole + static_cast<ptrdiff_t>(index) * wholeStride; };
        return rowScaler.Scale(wholeWidth, wholeHeight, row, pixels, stride, width, height);
    }
    return libyuv::ARGBScale(whole, wholeStride, wholeWidth, wholeHeight, pixels, stride, width, height,
                             libyuv::kFilterBilinear) == 0;
}

bool PictureConverter::Impl::ConvertWithSwscale(const DecodedPicture& picture, uint8_t* pixels, int32_t stride,
                                                int32_t width, int32_t height) {
    bool fullRange = picture.colourRange == AVCOL_RANGE_JPEG;
    const AVPixelFormat sourceFormat =
        WithoutFullRangeAlias(static_cast<AVPixelFormat>(picture.pixelFormat), &fullRange);
    const ScalerKey key{picture.width, picture.height, sourceFormat, width, height, fullRange, MatrixOf(picture)};
    if (scaler == nullptr || !(key == scalerKey)) {
        scaler.reset();
        scaler.reset(sws_getContext(picture.width, picture.height, sourceFormat, width, height, swscaleDisplayFormat,
                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (scaler == nullptr) return false;
        // The destination is RGB, always full range; only the source's matters.
        const int* coefficients = sws_getCoefficients(SwscaleColourspace(key.matrix));
        sws_setColorspaceDetails(scaler.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        scalerKey = key;
    }
    const uint8_t* source[4] = {picture.planes[0].data, picture.planes[1].data, picture.planes[2].data, nullptr};
    const int sourceStrides[4] = {picture.planes[0].stride, picture.planes[1].stride, picture.planes[2].stride, 0};
    uint8_t* destination[4] = {pixels, nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {stride, 0, 0, 0};
    return sws_scale(scaler.get(), source, sourceStrides, 0, picture.height, destination, destinationStrides) > 0;
}

PictureConverter::PictureConverter(int32_t displayFormat) : impl_(std::make_unique<Impl>()) {
    Impl& c = *impl_;
    c.displayIsArgb = displayFormat == AV_PIX_FMT_BGR0 || displayFormat == AV_PIX_FMT_BGRA;
    c.displayIsAbgr = displayFormat == AV_PIX_FMT_RGB0 || displayFormat == AV_PIX_FMT_RGBA;
    switch (displayFormat) {
        case AV_PIX_FMT_BGR0:
            c.swscaleDisplayFormat = AV_PIX_FMT_BGRA;
            break;
        case AV_PIX_FMT_RGB0:
            c.swscaleDisplayFormat = AV_PIX_FMT_RGBA;
            break;
        case AV_PIX_FMT_0RGB:
            c.swscaleDisplayFormat = AV_PIX_FMT_ARGB;
            break;
        case AV_PIX_FMT_0BGR:
            c.swscaleDisplayFormat = AV_PIX_FMT_ABGR;
            break;
        default:
            c.swscaleDisplayFormat = static_cast<AVPixelFormat>(displayFormat);
            break;
    }
}

PictureConverter::~PictureConverter() = default;

bool PictureConverter::CanRead(const DecodedPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    // Larger pictures are never decoded; a caller's mistake is not drawn.
    if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide) return false;
    const auto format = static_cast<AVPixelFormat>(picture.pixelFormat);
    if (av_pix_fmt_desc_get(format) == nullptr || sws_isSupportedInput(format) <= 0) return false;
    const int planes = av_pix_fmt_count_planes(format);
    if (planes <= 0 || planes > 3 || planes > picture.planeCount) return false;
    for (int i = 0; i < planes; ++i) {
        if (picture.planes[i].data == nullptr) return false;
    }
    return true;
}

bool PictureConverter::Convert(const DecodedPicture& picture, uint8_t* pixels, int32_t stride, int32_t width,
                               int32_t height) {
    if (!CanRead(picture) || pixels == nullptr || width <= 0 || height <= 0) return false;
    Impl& c = *impl_;
    if (!c.displayIsArgb && !c.displayIsAbgr) return c.ConvertWithSwscale(picture, pixels, stride, width, height);

    const LibyuvLayout* layout = FindLibyuvLayout(picture.pixelFormat);
    // libyuv caps its blue coefficient at 2.0 (SIMD limits), which only the
    // limited-range BT.709 and BT.2020 matrices exceed (2.112, 2.142).
    const bool limited = (layout == nullptr || !layout->fullRange) && picture.colourRange != AVCOL_RANGE_JPEG;
    const bool libyuvExact = layout != nullptr && !(limited && MatrixOf(picture) != Matrix::Bt601);
    if (libyuvExact) {
        return layout->convert8 != nullptr ? c.ConvertWithLibyuv(picture, *layout, layout->convert8, layout->scale8,
                                                                 pixels, stride, width, height)
                                           : c.ConvertWithLibyuv(picture, *layout, layout->convert16, layout->scale16,
                                                                 pixels, stride, width, height);
    }
    // libswscale converts at the picture's own size, where it is fast at any
    // width; libyuv scales the 32-bit pixels.
    if (width == picture.width && height == picture.height) {
        return c.ConvertWithSwscale(picture, pixels, stride, width, height);
    }
    const int32_t wholeStride = AlignedRow(static_cast<int64_t>(picture.width) * 4);
    uint8_t* whole = c.scratch.Get(static_cast<size_t>(wholeStride) * picture.height);
    return whole != nullptr && c.ConvertWithSwscale(picture, whole, wholeStride, picture.width, picture.height) &&
           c.ScaleArgb(whole, wholeStride, picture.width, picture.height, pixels, stride, width, height);
}

}  // namespace zevrin
