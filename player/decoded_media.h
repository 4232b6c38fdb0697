// What the decoders hand to their sinks. Valid only during the sink call.
#pragma once

#include <cstdint>

namespace zevrin {

// The largest picture the player decodes and draws: at most 8192 pixels a
// side and 8192 x 4320 pixels in all. A stream declaring a larger one is not
// shown until a key frame within the bound comes; nothing of the larger size
// is allocated.
inline constexpr int32_t kMaxPictureSide = 8192;
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 4320;

struct PicturePlane {
    const uint8_t* data;  // first sample of the plane
    int32_t stride;       // line stride in bytes
};

struct DecodedPicture {
    int32_t planeCount;      // 3 for planar YUV
    PicturePlane planes[3];  // Y, Cb (U), Cr (V)
    // The picture's real size and format (an AVPixelFormat value), which may
    // differ from the stream's description.
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    // How the samples map to colours: an AVColorRange (full or limited; a
    // yuvj format is full whatever this says) and an AVColorSpace (the
    // matrix; anything but BT.709 and BT.2020 is taken as BT.601).
    int32_t colourRange;
    int32_t colourSpace;
};

struct DecodedAudio {
    int32_t bufferCount;     // always 1
    const uint8_t* samples;  // interleaved signed 16-bit PCM
    int32_t byteCount;
};

}  // namespace zevrin
