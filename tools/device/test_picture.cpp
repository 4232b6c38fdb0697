/*
 * Paints one frame of the test picture straight into the caller's three YUV 4:2:0 planes: colour
 * bars over the top three quarters, then a black band holding a frame counter and a bouncing
 * square. Every shape is an axis-aligned rectangle drawn by FillRect, which clips to the picture
 * and writes luma per pixel and chroma per 2x2 block; DrawDigit builds each digit from up to seven
 * such rectangles. Nothing is kept between calls, so a picture depends only on the frame number,
 * the rate and the size.
 */
#include "test_picture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zevrin::device {
namespace {

// The three plane pointers with their row strides in bytes, bundled so the helpers take one
// argument; width and height are in luma pixels.
struct Planes {
    uint8_t* y;
    int ys;
    uint8_t* u;
    int us;
    uint8_t* v;
    int vs;
    int width;
    int height;
};

// Fills the rectangle [x0, x1) x [y0, y1), clipped to the picture. Chroma is
// written for every 2x2 block the rectangle touches.
void FillRect(const Planes& p, int x0, int y0, int x1, int y1, YuvColor c) {
    x0 = std::clamp(x0, 0, p.width);
    x1 = std::clamp(x1, 0, p.width);
    y0 = std::clamp(y0, 0, p.height);
    y1 = std::clamp(y1, 0, p.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row) std::memset(p.y + row * p.ys + x0, c.y, x1 - x0);
    // Chroma is half resolution: y0/2 and x0/2 round down, (y1+1)/2 and (x1+1)/2 round up, so a
    // rectangle from x 3 to 6 writes chroma columns 1 and 2, which cover luma columns 2 to 5.
    for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
        std::memset(p.u + row * p.us + x0 / 2, c.u, (x1 + 1) / 2 - x0 / 2);
        std::memset(p.v + row * p.vs + x0 / 2, c.v, (x1 + 1) / 2 - x0 / 2);
    }
}

// Segments a..g of a seven-segment digit, bit 0 = a (top), clockwise, g middle.
constexpr uint8_t kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

void DrawDigit(const Planes& p, int x, int y, int w, int h, int digit, YuvColor c) {
    // With w 20 the stroke is 4 pixels thick, and mid centres segment g on half the height.
    int t = std::max(2, w / 5);  // stroke thickness
    int mid = y + h / 2 - t / 2;
    uint8_t s = kSegments[digit];
    // Bit n of the mask is segment a+n; the vertical strokes span half the height each, so b meets
    // c and f meets e at y + h/2.
    if (s & 0x01) FillRect(p, x, y, x + w, y + t, c);                  // a
    if (s & 0x02) FillRect(p, x + w - t, y, x + w, y + h / 2, c);      // b
    if (s & 0x04) FillRect(p, x + w - t, y + h / 2, x + w, y + h, c);  // c
    if (s & 0x08) FillRect(p, x, y + h - t, x + w, y + h, c);          // d
    if (s & 0x10) FillRect(p, x, y + h / 2, x + t, y + h, c);          // e
    if (s & 0x20) FillRect(p, x, y, x + t, y + h / 2, c);              // f
    if (s & 0x40) FillRect(p, x, mid, x + w, mid + t, c);              // g
}

}  // namespace

void DrawTestPicture(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                     int64_t frameNumber, int fps) {
    const Planes p{y, yStride, u, uStride, v, vStride, width, height};
    const int bandTop = height * 3 / 4;
    // Integer division makes the bars tile the width with no gap: for W 100, bar 0 covers columns
    // 0 to 11 and bar 1 covers columns 12 to 24.
    for (int i = 0; i < 8; ++i) FillRect(p, i * width / 8, 0, (i + 1) * width / 8, bandTop, kBarColors[i]);

    // Black and white are the last and first bar colours, so the band uses exactly the checked
    // values.
    const YuvColor black = kBarColors[7];
    const YuvColor white = kBarColors[0];
    FillRect(p, 0, bandTop, width, height, black);

    const int bandHeight = height - bandTop;
    // Frame counter in the left half.
    const std::string digits = std::to_string(frameNumber < 0 ? 0 : frameNumber);
    const int digitHeight = bandHeight * 6 / 10;
    const int digitWidth = std::max(4, digitHeight / 2);
    const int gap = std::max(2, digitWidth / 3);
    int x = std::max(2, width / 40);
    const int top = bandTop + (bandHeight - digitHeight) / 2;
    for (char ch : digits) {
        // A digit that would cross into the right half is dropped with all that follow, so a long
        // counter is cut off instead of meeting the square.
        if (x + digitWidth > width / 2) break;
        DrawDigit(p, x, top, digitWidth, digitHeight, ch - '0', white);
        x += digitWidth + gap;
    }

    // The moving square in the right half, bouncing every two seconds.
    const int side = std::max(2, bandHeight / 2);
    const int travel = std::max(1, width / 2 - side);
    const int64_t period = std::max<int64_t>(1, int64_t(fps) * 2);
    // A triangle wave: period frames carry the square one way. At 25 fps period is 50, and frame
    // 70 gives phase 70, hence along 100 - 70 = 30, so the square is 30/50 of the way back.
    const int64_t phase = frameNumber % (2 * period);
    const int64_t along = phase < period ? phase : 2 * period - phase;
    // The square's left edge reaches at most width/2 + travel, which is width - side, so it stays
    // inside the right half.
    const int boxX = width / 2 + static_cast<int>(along * travel / period);
    const int boxY = bandTop + (bandHeight - side) / 2;
    FillRect(p, boxX, boxY, boxX + side, boxY + side, white);
}

}  // namespace zevrin::device
