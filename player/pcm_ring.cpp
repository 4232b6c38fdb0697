#include "player/pcm_ring.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zevrin {

int32_t PcmRing::CapacityForRate(int32_t sampleRate) {
    // 8 seconds of stereo (16 of mono) 16-bit sound, in whole 512-byte steps.
    const int64_t capacity = static_cast<int64_t>(sampleRate / 16) * 512;
    // The storage holds one byte more, which must still fit a signed 32-bit size.
    if (capacity <= 0 || capacity >= std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(capacity);
}

std::unique_ptr<PcmRing> PcmRing::Create(int32_t capacity) {
    if (capacity <= 0 || capacity == std::numeric_limits<int32_t>::max()) {
        return nullptr;
    }
    std::unique_ptr<PcmRing> ring(new (std::nothrow) PcmRing(capacity));
    if (!ring) {
        return nullptr;
    }
    // Zeroed, so a read can never hand out stale heap contents.
    ring->storage_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity) + 1]());
    if (!ring->storage_) {
        return nullptr;
    }
    return ring;
}

PcmRing::PcmRing(int32_t capacity) : capacity_(capacity) {}

namespace {

// Bytes between two positions of a ring of `size` slots, reading towards writing.
int64_t Distance(int64_t from, int64_t to, int64_t size) { return (to - from + size) % size; }

}  // namespace

int32_t PcmRing::Write(const void* data, int32_t count) {
    if (data == nullptr || count <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t size = static_cast<int64_t>(capacity_) + 1;
    // One slot always stays free, so a full ring never looks empty.
    const int64_t space = capacity_ - Distance(readPos_, writePos_, size);
    const int64_t taken = std::min<int64_t>(count, space);
    const int64_t first = std::min<int64_t>(taken, size - writePos_);
    const auto* source = static_cast<const uint8_t*>(data);
    std::memcpy(storage_.get() + writePos_, source, static_cast<size_t>(first));
    std::memcpy(storage_.get(), source + first, static_cast<size_t>(taken - first));
    writePos_ = static_cast<int32_t>((writePos_ + taken) % size);
    return static_cast<int32_t>(taken);
}

int32_t PcmRing::Read(void* destination, int32_t count) {
    if (destination == nullptr || count <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t size = static_cast<int64_t>(capacity_) + 1;
    const int64_t taken = std::min<int64_t>(count, Distance(readPos_, writePos_, size));
    const int64_t first = std::min<int64_t>(taken, size - readPos_);
    auto* target = static_cast<uint8_t*>(destination);
    std::memcpy(target, storage_.get() + readPos_, static_cast<size_t>(first));
    std::memcpy(target + first, storage_.get(), static_cast<size_t>(taken - first));
    readPos_ = static_cast<int32_t>((readPos_ + taken) % size);
    return static_cast<int32_t>(taken);
}

int32_t PcmRing::Waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int32_t>(Distance(readPos_, writePos_, static_cast<int64_t>(capacity_) + 1));
}

}  // namespace zevrin
