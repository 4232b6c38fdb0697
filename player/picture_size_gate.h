// Reads the picture size that the sequence parameter sets in an H.264 or HEVC
// payload declare, before the decoder sees them: a picture above the
// player's bound is refused here, quietly (FFmpeg refuses it too, through
// max_pixels, but prints about it with a level no decoder setting lowers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

enum class DeclaredPictureSize {
    None,         // no sequence parameter set that could be read
    WithinBound,  // every one read declares a picture within the bound
    AboveBound,   // one declares a picture above it
};

// `payload`: an Annex B access unit (start codes and NAL units).
DeclaredPictureSize CheckDeclaredPictureSize(const uint8_t* payload, size_t size, bool hevc);

}  // namespace zevrin
