#pragma once

#include <cstdint>

namespace zevrin {

// A frame read out of the frame store: the five fields of a FrameInfo. `data`
// points at a copy owned by the reader, followed by zeroed decoder padding.
struct StoredFrame {
    int32_t type;
    int32_t length;
    uint32_t timestampLow;
    uint32_t timestampHigh;
    const uint8_t* data;
};

}  // namespace zevrin
