// What the tests look for in the pixels of the viewer's video view, read
// back from the X server Wine shows it on: the device's colour bars, an
// empty (black) view, a picture that moves.
#pragma once

#include "render_snapshot.h"

#include <string>

namespace zevrin::test {

// The eight bars of the device's test picture as RGB, left to right.
inline constexpr Rgb kBarColours[8] = {{235, 235, 235}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 16, 16}};

// Whether the snapshot shows the bars across its whole width at its middle
// row (where they are whichever stretch mode placed the picture, as long as
// the view is taller than the picture's aspect). report gets the colours
// found, or why not.
bool ShowsBars(const Snapshot& snapshot, std::string* report = nullptr);
// Whether every sampled point (5 x 3 over the snapshot) is black.
bool IsBlack(const Snapshot& snapshot, std::string* report = nullptr);
// How many pixels differ between two snapshots of the same size.
long CountDifferentPixels(const Snapshot& a, const Snapshot& b);

}  // namespace zevrin::test
