// The moving test picture the virtual device encodes.
//
// Layout (W x H, 4:2:0, BT.601 limited range):
//  - top band, rows 0 .. 3H/4 - 1: eight equal vertical bars, bar i covering
//    columns i*W/8 .. (i+1)*W/8 - 1, from left to right
//      white (Y 235, U 128, V 128), yellow (210, 16, 146),
//      cyan (170, 166, 16), green (145, 54, 34), magenta (106, 202, 222),
//      red (81, 90, 240), blue (41, 240, 110), black (16, 128, 128);
//  - bottom band, rows 3H/4 .. H - 1: black, with
//      the frame number (0, 1, 2 ... counted per stream) as white
//      seven-segment digits in its left half, and
//      a white square, half the band high, that moves back and forth across
//      the band's right half, one way in two seconds.
// The bar colours never change, so a viewer's screenshot can be checked
// against them at the bar centres.
#pragma once

#include <cstdint>

namespace zevrin::device {

struct YuvColor {
    uint8_t y, u, v;
};

inline constexpr YuvColor kBarColors[8] = {
    {235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
    {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128},
};

// Draws frame `frameNumber` at `fps` frames per second into the three planes
// of a YUV 4:2:0 picture of even `width` x `height`.
void DrawTestPicture(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                     int64_t frameNumber, int fps);

}  // namespace zevrin::device
