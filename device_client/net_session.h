// The login session behind the opaque NetSession handle.
#pragma once

#include <cstdint>

#include "device_client/finishing_workers.h"
#include "zevrin/netsdk.h"

namespace zevrin {
struct UpgradeJob;
}

struct NetSession {
    zevrin::UpgradeJob* upgradeJob = nullptr;  // the last upgrade started; owned
    NetLoginInfo login{};                      // copy of the caller's record
    NetEventCallback callback = nullptr;
    void* userData = nullptr;
    zevrin::FinishingWorkers finishingWorkers;  // waited for when the session goes
};

namespace zevrin {

// Delivers an event through the session's callback, if it has one.
inline void RaiseEvent(NetSession* session, int32_t event, void* data = nullptr) {
    if (session != nullptr && session->callback != nullptr) {
        session->callback(session, event, data, session->userData);
    }
}

}  // namespace zevrin
