/*
 * Copies a callback frame into owned memory and joins the two 32-bit timestamp halves into one
 * 64-bit value; null or empty data leaves data empty.
 */
#include "mux/media_packet.h"

namespace zevrin {

DeviceFrame DeviceFrame::Copy(const FrameInfo& frame, SteadyTime arrival) {
    DeviceFrame f;
    f.type = frame.type;
    f.timestamp = (static_cast<uint64_t>(frame.timestampHigh) << 32) | frame.timestampLow;
    if (frame.data != nullptr && frame.length > 0) {
        f.data.assign(frame.data, frame.data + frame.length);
    }
    f.arrival = arrival;
    return f;
}

}  // namespace zevrin
