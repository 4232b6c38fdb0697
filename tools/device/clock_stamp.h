// The pixel clock of `zevrin-device --clock`: a picture's number written
// into the picture itself, for measuring the delay to a screen that shows it.
//
// Layout: a row of 32 square blocks across the top of the picture, each
// W/32 pixels wide and high (40 at 1280 wide, 60 at 1920), white (Y 235) for
// a 1 and black (Y 16) for a 0, grey chroma. Blocks 0..15 hold the number's
// low 16 bits, most significant first; blocks 16..31 hold the same bits
// inverted, so a reader can tell a clean read from a smeared one. Blocks this
// size survive H.264 and HEVC at any usable bit rate.
#pragma once

#include <cstdint>

namespace zevrin::device {

inline constexpr int kClockBlocks = 32;

// Draws `number`'s stamp over the top rows of a YUV 4:2:0 picture of even
// `width` x `height` (at least 64 wide).
void DrawClockStamp(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                    int64_t number);

}  // namespace zevrin::device
