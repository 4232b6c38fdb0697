// Turns decoded pictures into the display's pixels at the size of the
// destination rectangle, scaled bilinearly. Planar YUV of 8 or 10 bits in
// 4:2:0, 4:2:2 or 4:4:4 goes through libyuv (SIMD at any width) when the
// display has 32-bit pixels; every other picture or display layout through
// libswscale. The picture's range (limited or full) and matrix (BT.601,
// BT.709, BT.2020) are honoured on both paths, and neither prints anything.
#pragma once

#include <cstdint>
#include <memory>

#include "player/decoded_media.h"

namespace zevrin {

class PictureConverter {
public:
    // `displayFormat`: the AVPixelFormat of the window's pixels.
    explicit PictureConverter(int32_t displayFormat);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Whether `picture` can be converted: a known planar layout with every
    // plane it needs and a positive size.
    static bool CanRead(const DecodedPicture& picture);

    // Writes `picture` scaled to width x height into `pixels`, whose rows are
    // `stride` bytes apart. false when it cannot be done (unreadable picture,
    // no memory); the pixels are then undefined.
    bool Convert(const DecodedPicture& picture, uint8_t* pixels, int32_t stride, int32_t width, int32_t height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zevrin
