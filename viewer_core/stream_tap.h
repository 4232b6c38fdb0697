// What the main dialog's stream callbacks and session events also hand to
// the viewer's additions (sound, statistics, snapshots). The dialog works
// exactly the same without a tap.
//
// OnStarting runs on the user-interface thread before the stream is started;
// everything else runs on the stream worker (session events of the dialog's
// session only come from there). Records and bytes are lent for the call.
#pragma once

#include "device_address.h"

#include <zevrin/netsdk.h>

#include <cstdint>

class StreamTap {
public:
    virtual ~StreamTap() = default;
    virtual void OnStarting(const DeviceAddress& /*device*/, int32_t /*transport*/) {}
    virtual void OnDescription(const StreamInfo& /*info*/) {}
    virtual void OnFrame(const FrameInfo& /*frame*/) {}
    virtual void OnClosed() {}
    virtual void OnSessionEvent(int32_t /*event*/) {}
};
