// The firmware file of an upgrade, opened read-only. Only a regular file is
// firmware: the open never blocks (a FIFO would wait for a writer) and
// anything fstat does not call a regular file is closed again at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zevrin {

class FirmwareFile {
public:
    explicit FirmwareFile(const char* path);
    ~FirmwareFile() { Close(); }
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Open and a regular file.
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const { return size_; }

    // Reads up to count bytes (fewer only at the end of the file); -1 on error.
    int64_t Read(char* buffer, size_t count);

    void Close();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace zevrin
