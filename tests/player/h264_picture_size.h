// Rewrites the picture size an H.264 access unit's sequence parameter set
// declares, as a hostile device could: the slices stay as they were.
#pragma once

#include <cstdint>
#include <vector>

namespace zevrin::test {

// The access unit with every SPS declaring `widthInMacroblocks` x
// `heightInMapUnits` (16-pixel macroblocks; map units are macroblock rows for
// progressive streams). Empty when the unit holds no SPS this can rewrite
// (one with scaling matrices or picture order type 1).
std::vector<uint8_t> WithDeclaredPictureSize(const std::vector<uint8_t>& accessUnit, uint32_t widthInMacroblocks,
                                             uint32_t heightInMapUnits);

}  // namespace zevrin::test
