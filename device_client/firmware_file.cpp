#include "device_client/firmware_file.h"

#include "common/platform.h"

namespace zevrin {

FirmwareFile::FirmwareFile(const char* path) {
    if (path == nullptr) return;
    // The open never blocks: a FIFO would otherwise wait for a writer, and the
    // upgrade thread with it (and Logout, which waits for the thread).
    fd_ = platform::OpenRegularFileForReading(path, &size_);
}

int64_t FirmwareFile::Read(char* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const int64_t n = platform::ReadFileBytes(fd_, buffer + got, count - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

void FirmwareFile::Close() {
    if (fd_ >= 0) platform::CloseFile(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace zevrin
