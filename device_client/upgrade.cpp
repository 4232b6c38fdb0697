#include "device_client/upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "device_client/client_session.h"
#include "device_client/control_exchange.h"
#include "device_client/socket_transport.h"

namespace zevrin {
namespace {

std::atomic<int32_t> verdictTimeoutMs{kUpgradeVerdictTimeoutMs};

// The firmware file, opened read-only; closed when the owner goes.
class FirmwareFile {
public:
    explicit FirmwareFile(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        // Only a regular file is firmware: a directory opens on POSIX but reads nothing.
        if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) Close();
        if (fd_ >= 0) size_ = static_cast<uint64_t>(info.st_size);
    }
    ~FirmwareFile() { Close(); }
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const { return size_; }

    // Reads up to count bytes (fewer only at the end of the file); -1 on error.
    int64_t Read(char* buffer, size_t count) {
        size_t got = 0;
        while (got < count) {
            ssize_t n = read(fd_, buffer + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(got);
    }

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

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
    const int header = std::snprintf(buffer, sizeof buffer,
                                     "UPGRADE HDMI/1.0\r\nAUTHORIZATION: BASIC %s\r\nCONTENT-LENGTH:%d\r\n\r\n", "",
                                     static_cast<int>(length));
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
    if (session == nullptr) return -2;
    if (path == nullptr) return -1;
    std::error_code error;
    const std::filesystem::path target(path);
    if (!std::filesystem::exists(target, error)) return -1;
    // A file the content length cannot describe is refused before any thread starts.
    if (std::filesystem::is_regular_file(target, error)) {
        const auto size = std::filesystem::file_size(target, error);
        if (error || size > static_cast<std::uintmax_t>(INT32_MAX)) return -1;
    }

    if (UpgradeJob* previous = session->upgradeJob) {
        if (previous->finished.load(std::memory_order_acquire) == 0) return -1;  // still running
        ReleaseUpgradeJob(session);
    }

    auto* job = new (std::nothrow) UpgradeJob{};
    if (job == nullptr) return -1;
    session->upgradeJob = job;
    job->session = session;
    job->finished.store(0);
    std::strncpy(job->path, path, sizeof job->path - 1);
    try {
        job->thread = std::thread(UpgradeWorker, job);
    } catch (const std::system_error&) {
        session->upgradeJob = nullptr;
        delete job;
        return -1;
    }
    return 0;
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
