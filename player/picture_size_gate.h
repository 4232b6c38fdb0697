// Reads the picture size that the sequence parameter sets in an H.264 or HEVC
// payload declare, before the decoder sees them: a picture above the
// player's bound, or without width or height, is refused here, quietly
// (FFmpeg refuses it too, but prints about it through a log context whose
// level no decoder setting lowers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

enum class DeclaredPictureSize {
    None,         // no sequence parameter set
    WithinBound,  // every one declares a picture within the bound
    OutOfBound,   // one declares a picture above it or without width or height, or cannot be read
};

// `payload`: an Annex B access unit (start codes and NAL units).
DeclaredPictureSize CheckDeclaredPictureSize(const uint8_t* payload, size_t size, bool hevc);

}  // namespace zevrin
