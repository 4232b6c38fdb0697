/*
 * Counts starts of the network layer, creates and frees login sessions, and sends the device
 * reset. StartNetwork and StopNetwork pair each counted start with one socket-layer start and stop
 * through a process-wide atomic counter. A session owns a copy of the caller's login record, and
 * DestroySession first releases its upgrade job, then waits for its finishing workers before
 * freeing it.
 */
#include "device_client/client_session.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/platform.h"
#include "device_client/control_exchange.h"
#include "device_client/upgrade.h"

namespace zevrin {
namespace {

// Every counted start holds one start of the system's socket layer (Winsock
// counts its own; POSIX sockets need none), so Init and Exit stay paired.
std::atomic<int32_t> startCount{0};

}  // namespace

int32_t StartNetwork() {
    if (!platform::StartSockets()) return NETSDK_INIT_FAILED;
    // The count rises only after the socket layer has started, so a failed start is never stopped
    // later.
    startCount.fetch_add(1);
    return NETSDK_INIT_STARTED;
}

int32_t StopNetwork() {
    int32_t count = startCount.load();
    // A failed exchange reloads count and retries; at zero the loop ends, so a stop with no start
    // left returns NETSDK_ERROR and leaves the socket layer alone.
    while (count > 0) {
        if (startCount.compare_exchange_weak(count, count - 1)) {
            platform::StopSockets();
            return NETSDK_OK;
        }
    }
    return NETSDK_ERROR;
}

NetSession* CreateSession(const NetLoginInfo* info, NetEventCallback callback, void* userData) {
    if (info == nullptr) return nullptr;
    auto* session = new (std::nothrow) NetSession{};
    if (session == nullptr) return nullptr;
    std::memcpy(&session->login, info, sizeof session->login);
    session->callback = callback;
    session->userData = userData;
    return session;
}

void DestroySession(NetSession* session) {
    if (session == nullptr) return;
    ReleaseUpgradeJob(session);
    session->finishingWorkers.WaitUntilNone();
    delete session;
}

DeviceAddress::DeviceAddress(const NetSession& session) {
    std::memcpy(text, session.login.address, sizeof text);
    text[sizeof text - 1] = '\0';
}

int32_t ResetDevice(const NetSession* session) {
    if (session == nullptr) return NETSDK_NO_SESSION;
    char response[kResetResponseCapacity];
    const DeviceAddress address(*session);
    return RunCommand(address.text, session->login.port, "SYSTEM_RESET", nullptr, response, sizeof response,
                      kResetTimeoutMs)
               ? NETSDK_OK
               : NETSDK_ERROR;
}

}  // namespace zevrin
