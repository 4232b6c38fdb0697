// A byte ring of PCM between the decode worker (writer) and the sound device
// (reader). Capacity C = (rate / 16) * 512; storage C + 1 with one byte free.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace zevrin {

class PcmRing {
public:
    static int32_t CapacityForRate(int32_t sampleRate);

    // Null when the capacity is 0 or less or the storage cannot be allocated.
    static std::unique_ptr<PcmRing> Create(int32_t capacity);

    // Takes what fits, drops the rest; returns the bytes taken.
    int32_t Write(const void* data, int32_t count);
    // Copies at most what waits; returns the bytes copied.
    int32_t Read(void* destination, int32_t count);

    int32_t Capacity() const { return capacity_; }
    int32_t Waiting();

private:
    explicit PcmRing(int32_t capacity);
    int32_t capacity_;
    std::unique_ptr<uint8_t[]> storage_;  // capacity_ + 1 bytes
    int32_t writePos_ = 0;
    int32_t readPos_ = 0;
    std::mutex lock_;
};

}  // namespace zevrin
