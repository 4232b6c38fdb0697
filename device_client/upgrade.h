// Firmware upgrade: a background upload of one file as the body of an
// UPGRADE request, reported through the session's events 1000..1004.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "device_client/net_session.h"

namespace zevrin {

inline constexpr int32_t kUpgradeConnectTimeoutMs = 2000;
inline constexpr int32_t kUpgradeSendTimeoutMs = 1000;
inline constexpr int32_t kUpgradeVerdictTimeoutMs = 180000;
inline constexpr int32_t kUpgradeChunkSize = 16384;
inline constexpr size_t kUpgradePathSize = 128;  // 127 bytes and a NUL

// One started upgrade, owned by its session through upgradeJob.
struct UpgradeJob {
    std::thread thread;
    std::atomic<int32_t> finished{0};  // set to 1 by the thread as its very last step
    char path[kUpgradePathSize] = {};
    NetSession* session = nullptr;
};

// HDMI_NETSDK_Upgrade: 0 started, -1 not started, -2 no session.
int32_t StartUpgrade(NetSession* session, const char* path);

// The upgrade thread's body.
void UpgradeWorker(UpgradeJob* job);

// Waits for the session's upgrade thread (without limit) and frees its record.
void ReleaseUpgradeJob(NetSession* session);

// Test hook: the wait for the device's verdict, per receive wait. Tests
// shorten it so the three-minute rule can be shown without waiting for it.
void SetUpgradeVerdictTimeoutForTesting(int32_t timeoutMs);

}  // namespace zevrin
