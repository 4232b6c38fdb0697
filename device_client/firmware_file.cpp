#include "device_client/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zevrin {

FirmwareFile::FirmwareFile(const char* path) {
    if (path == nullptr) return;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer,
    // and the upgrade thread with it (and Logout, which waits for the thread).
    // For a regular file the flag changes nothing.
    fd_ = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) Close();
    if (fd_ >= 0) size_ = static_cast<uint64_t>(info.st_size);
}

int64_t FirmwareFile::Read(char* buffer, size_t count) {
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

void FirmwareFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace zevrin
