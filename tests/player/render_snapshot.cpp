/*
 * Turns a window image read back from the X server into pass or fail verdicts for the renderer
 * tests. Snapshot::At unpacks a stored pixel into channels, Near compares colours within a
 * tolerance, and Describe formats them for failure messages. ShowsQuadrantsOnly first samples two
 * pixels in each quadrant of the target rectangle against kQuadrantColours. It then requires every
 * pixel outside the rectangle to equal the background exactly, and writes the first mismatch into
 * the caller's string.
 */
#include "render_snapshot.h"

#include <cstdlib>
#include <sstream>

namespace zevrin::test {

Rgb Snapshot::At(int32_t x, int32_t y) const {
    const uint32_t p = Raw(x, y);
    // Red sits in bits 16-23, green in 8-15 and blue in 0-7; Raw has already cleared the top byte.
    return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

namespace {

bool Near(const Rgb& a, const Rgb& b) {
    // Scaling and colour conversion do not reproduce exact values, so each channel may differ by
    // up to 12: (250,5,0) is near (255,0,0), but (240,0,0) is not.
    constexpr int kTolerance = 12;
    return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

std::string Describe(const Rgb& c) {
    std::ostringstream text;
    text << "(" << c.r << "," << c.g << "," << c.b << ")";
    return text.str();
}

}  // namespace

bool ShowsQuadrantsOnly(const Snapshot& snapshot, const Rect& rect, uint32_t background, std::string* why) {
    std::string ignored;
    // Without a caller string the messages go to a local, so the code below can assign reason
    // unconditionally.
    std::string& reason = why != nullptr ? *why : ignored;
    reason.clear();
    // Grab returns a 0x0 snapshot when the server gave no reply.
    if (snapshot.Width() == 0) {
        reason = "nothing could be read back";
        return false;
    }
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || rect.left < 0 || rect.top < 0 || rect.right > snapshot.Width() ||
        rect.bottom > snapshot.Height()) {
        reason = "the rectangle is not inside the window";
        return false;
    }
    // Quadrant centres and the pixels right inside the corners.
    const int32_t xs[2][2] = {{rect.left + w / 4, rect.left}, {rect.left + 3 * w / 4, rect.right - 1}};
    const int32_t ys[2][2] = {{rect.top + h / 4, rect.top}, {rect.top + 3 * h / 4, rect.bottom - 1}};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        for (int point = 0; point < 2; ++point) {
            // quadrant % 2 picks the column and quadrant / 2 the row, so quadrants 0 to 3 run
            // top-left, top-right, bottom-left, bottom-right.
            const int32_t x = xs[quadrant % 2][point], y = ys[quadrant / 2][point];
            const Rgb seen = snapshot.At(x, y);
            if (!Near(seen, kQuadrantColours[quadrant])) {
                reason = "quadrant " + std::to_string(quadrant) + " at " + std::to_string(x) + "," + std::to_string(y) +
                         " is " + Describe(seen) + " not " + Describe(kQuadrantColours[quadrant]);
                return false;
            }
        }
    }
    for (int32_t y = 0; y < snapshot.Height(); ++y) {
        for (int32_t x = 0; x < snapshot.Width(); ++x) {
            // The right and bottom edges are exclusive, and outside pixels get no tolerance: Raw
            // must equal the 24-bit background exactly.
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (!inside && snapshot.Raw(x, y) != background) {
                reason = "outside pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                         Describe(snapshot.At(x, y)) + ", not the background";
                return false;
            }
        }
    }
    return true;
}

}  // namespace zevrin::test
