// Something fed by a device stream's callbacks: the muxer, the RTSP relay.
// The four calls mirror the stream's event, description, frame and closed
// callbacks and take the same records, lent for the call.
#pragma once

#include <cstdint>

#include "zevrin/netsdk.h"

namespace zevrin {

class StreamConsumer {
public:
    virtual ~StreamConsumer() = default;
    virtual void onEvent(int32_t event) = 0;  // NETSDK_EVENT_STREAM_* (others are ignored)
    virtual void onStreamInfo(const StreamInfo& info) = 0;
    virtual void onFrame(const FrameInfo& frame) = 0;
    virtual void onClosed() = 0;
};

}  // namespace zevrin
