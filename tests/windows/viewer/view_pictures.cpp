/*
 * Judges snapshots of the viewer's video view by sampling a few pixels and comparing each with
 * kBarColours or black within a per-channel tolerance. ShowsBars and IsBlack fill the optional
 * report with what they found, and CountDifferentPixels compares the raw pixels of two snapshots
 * of equal size.
 */
#include "view_pictures.h"

#include <cstdlib>
#include <sstream>

namespace zevrin::test {
namespace {

// Per channel: the picture went through H.264, 4:2:0 and scaling.
constexpr int kTolerance = 60;

bool Near(const Rgb& a, const Rgb& b) {
    // A pixel matches only when each of its three channels is within 60 of the wanted colour.
    return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

void Describe(std::ostringstream& out, const Rgb& c) { out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

}  // namespace

bool ShowsBars(const Snapshot& snapshot, std::string* report) {
    std::ostringstream out;
    // Below 16 pixels wide the eight sample columns would not be distinct pixels, so such a
    // snapshot counts as none.
    if (snapshot.Width() < 16 || snapshot.Height() < 2) {
        if (report != nullptr) *report = "no snapshot";
        return false;
    }
    const int32_t y = snapshot.Height() / 2;
    bool all = true;
    for (int i = 0; i < 8; ++i) {
        // The middle of bar i, in sixteenths of the width: at 352 wide, bar 0 is sampled at x = 22
        // and bar 7 at x = 330.
        const int32_t x = (2 * i + 1) * snapshot.Width() / 16;
        const Rgb found = snapshot.At(x, y);
        if (i > 0) out << " ";
        Describe(out, found);
        // Sampling goes on after a miss so the report lists all eight colours.
        all = all && Near(found, kBarColours[i]);
    }
    if (report != nullptr) *report = out.str();
    return all;
}

bool IsBlack(const Snapshot& snapshot, std::string* report) {
    std::ostringstream out;
    if (snapshot.Width() < 10 || snapshot.Height() < 10) {
        if (report != nullptr) *report = "no snapshot";
        return false;
    }
    bool all = true;
    for (int fx : {10, 30, 50, 70, 90}) {
        for (int fy : {10, 50, 90}) {
            // Points at 10 to 90 percent across and 10, 50 and 90 percent down; the report names
            // only the points that are not black.
            const Rgb found = snapshot.At(snapshot.Width() * fx / 100, snapshot.Height() * fy / 100);
            if (!Near(found, Rgb{0, 0, 0})) {
                all = false;
                Describe(out, found);
                out << " at " << fx << "%," << fy << "% ";
            }
        }
    }
    if (report != nullptr) *report = out.str();
    return all;
}

long CountDifferentPixels(const Snapshot& a, const Snapshot& b) {
    // -1 tells a size mismatch apart from zero differences.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    long count = 0;
    for (int32_t y = 0; y < a.Height(); ++y) {
        // Each comparison adds 0 or 1.
        for (int32_t x = 0; x < a.Width(); ++x) count += a.Raw(x, y) != b.Raw(x, y);
    }
    return count;
}

}  // namespace zevrin::test
