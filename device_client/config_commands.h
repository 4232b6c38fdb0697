// The device's configuration commands behind HDMI_NETSDK_GetConfig and
// HDMI_NETSDK_SetConfig: one RunCommand per call, values by key.
#pragma once

#include <cstdint>

#include "device_client/net_session.h"

namespace zevrin {

// A reading NETSDK_CFG_* code: 0 done, -1 failed (also for a code that is not
// a reading one, or a null record: then nothing is sent), -2 no session.
int32_t GetConfig(const NetSession* session, int32_t code, void* record, int32_t timeoutMs);

// A writing code (SET_VIDEOENC, SET_AUDIOENC, ACTUATOR_MOVE); results as GetConfig.
int32_t SetConfig(const NetSession* session, int32_t code, const void* record, int32_t timeoutMs);

}  // namespace zevrin
