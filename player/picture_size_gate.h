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
    None,         // no sequence parameter set that could be read
    WithinBound,  // every one read declares a picture within the bound
    OutOfBound,   // one declares a picture above it, or one without width or height
};

// `payload`: an Annex B access unit (start codes and NAL units).
DeclaredPictureSize CheckDeclaredPictureSize(const uint8_t* payload, size_t size, bool hevc);

}  // namespace zevrin
