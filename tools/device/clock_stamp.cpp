/*
 * Paints a row of 32 flat blocks across the top of a 4:2:0 picture, setting the luma of each block
 * from one bit and its chroma to neutral grey.
 */
#include "clock_stamp.h"

#include <algorithm>
#include <cstring>

namespace zevrin::device {

void DrawClockStamp(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width, int height,
                    int64_t number) {
    // The division happens before the masking: a width of 1920 gives 60, and a width of 1281 gives
    // 40.
    const int side = width / kClockBlocks & ~1;  // even: chroma rows and columns line up
    const int rows = std::min(side, height & ~1);
    const auto bits = static_cast<uint16_t>(number);
    for (int i = 0; i < kClockBlocks; ++i) {
        // For i ≥ 16, the shift 31 - i walks bits 15 down to 0 again, and the XOR with 1 inverts
        // them.
        const int bit = i < 16 ? (bits >> (15 - i)) & 1 : ((bits >> (31 - i)) & 1) ^ 1;
        const uint8_t luma = bit ? 235 : 16;
        for (int row = 0; row < rows; ++row) std::memset(y + row * yStride + i * side, luma, side);
        for (int row = 0; row < rows / 2; ++row) {
            // Chroma is half size in both directions, so each block covers side/2 bytes across
            // rows/2 rows.
            std::memset(u + row * uStride + i * side / 2, 128, side / 2);
            std::memset(v + row * vStride + i * side / 2, 128, side / 2);
        }
    }
}

}  // namespace zevrin::device
