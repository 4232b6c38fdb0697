#include "device_client/upgrade.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "device_client/client_session.h"
#include "device_client/control_exchange.h"
#include "device_client/firmware_file.h"
#include "device_client/socket_transport.h"

namespace zevrin {
namespace {

std::atomic<int32_t> verdictTimeoutMs{kUpgradeVerdictTimeoutMs};

// The connection to the device; closed when the owner goes.
class Connection {
public:
    explicit Connection(Socket socket) : socket_(socket) {}
    ~Connection() { CloseSocket(socket_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Socket Get() const { return socket_; }

private:
    Socket socket_;
};

// Connects, sends the header and the file, and reads the verdict. Raises
// 1001 and 1002 on the way; the connection and the file are closed when it
// returns. True when the device accepted the firmware.
bool Upload(UpgradeJob& job, char (&buffer)[kUpgradeChunkSize]) {
    NetSession* session = job.session;
    const DeviceAddress address(*session);
    Connection connection(ConnectWithTimeout(address.text, session->login.port, kUpgradeConnectTimeoutMs));
    if (connection.Get() == kNoSocket) return false;

    FirmwareFile file(job.path);
    // The content length is a signed 32-bit number: a longer file cannot be described.
    if (!file.IsOpen() || file.Size() > static_cast<uint64_t>(INT32_MAX)) return false;
    const uint64_t length = file.Size();

    std::memset(buffer, 0, sizeof buffer);
    const int header =
        std::snprintf(buffer, sizeof buffer, "UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC %s\r\nCONTENT-LENGTH:%d\r\n\r\n",
                      "", static_cast<int>(length));
    if (header <= 0 || SendWithTimeout(connection.Get(), buffer, header, kUpgradeSendTimeoutMs) <= 0) return false;

    uint64_t position = 0;
    while (position < length) {
        std::memset(buffer, 0, sizeof buffer);
        // Never more than the header announced, even if the file grows meanwhile.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - position));
        const int64_t got = file.Read(buffer, want);
        if (got <= 0) return false;
        if (SendWithTimeout(connection.Get(), buffer, static_cast<int32_t>(got), kUpgradeSendTimeoutMs) <= 0) {
            return false;
        }
        position += static_cast<uint64_t>(got);
        int32_t percent = static_cast<int32_t>(position * 100u / length);
        RaiseEvent(session, NETSDK_EVENT_UPGRADE_PROGRESS, &percent);
    }
    RaiseEvent(session, NETSDK_EVENT_UPGRADE_SENT);

    std::memset(buffer, 0, sizeof buffer);
    const int32_t received = ReadResponse(connection.Get(), buffer, sizeof buffer, verdictTimeoutMs.load());
    return IsStatusOk(buffer, received);
}

}  // namespace

void UpgradeWorker(UpgradeJob* job) {
    NetSession* session = job->session;
    RaiseEvent(session, NETSDK_EVENT_UPGRADE_START);
    bool accepted = false;
    try {
        char buffer[kUpgradeChunkSize];
        accepted = Upload(*job, buffer);
    } catch (...) {
        accepted = false;
    }
    RaiseEvent(session, accepted ? NETSDK_EVENT_UPGRADE_OK : NETSDK_EVENT_UPGRADE_FAIL);
    // Last step: after this the record may be released by the next start.
    job->finished.store(1, std::memory_order_release);
}

int32_t StartUpgrade(NetSession* session, const char* path) {
    if (session == nullptr) return NETSDK_NO_SESSION;
    if (path == nullptr) return NETSDK_ERROR;
    {
        // Only a regular file is sent, and only one the content length can
        // describe; anything else is refused before a thread starts. The
        // thread opens the file again in the same way.
        const FirmwareFile file(path);
        if (!file.IsOpen() || file.Size() > static_cast<uint64_t>(INT32_MAX)) return NETSDK_ERROR;
    }

    if (UpgradeJob* previous = session->upgradeJob) {
        if (previous->finished.load(std::memory_order_acquire) == 0) return NETSDK_ERROR;  // still running
        ReleaseUpgradeJob(session);
    }

    auto* job = new (std::nothrow) UpgradeJob{};
    if (job == nullptr) return NETSDK_ERROR;
    session->upgradeJob = job;
    job->session = session;
    job->finished.store(0);
    std::strncpy(job->path, path, sizeof job->path - 1);
    try {
        job->thread = std::thread(UpgradeWorker, job);
    } catch (const std::system_error&) {
        session->upgradeJob = nullptr;
        delete job;
        return NETSDK_ERROR;
    }
    return NETSDK_OK;
}

void ReleaseUpgradeJob(NetSession* session) {
    if (session == nullptr || session->upgradeJob == nullptr) return;
    UpgradeJob* job = session->upgradeJob;
    if (job->thread.joinable()) job->thread.join();
    session->upgradeJob = nullptr;
    delete job;
}

void SetUpgradeVerdictTimeoutForTesting(int32_t timeoutMs) { verdictTimeoutMs.store(timeoutMs); }

}  // namespace zevrin
