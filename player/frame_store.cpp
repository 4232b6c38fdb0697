#include "player/frame_store.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace zevrin {

namespace {

// A written frame: where its payload lies in the data area and its fields.
struct FrameSlot {
    int64_t sequence = 0;
    int32_t type = 0;
    int32_t dataOffset = 0;
    int32_t length = 0;
    uint32_t timestampLow = 0;
    uint32_t timestampHigh = 0;
};

// The newest key frame may be at most this many frames older than the newest
// frame for a reader to start at it.
constexpr int32_t kMaxKeyFrameAge = 5;

}  // namespace

struct FrameStore::Impl {
    std::mutex lock;
    std::condition_variable written;  // a frame was written, or Interrupt
    std::unique_ptr<FrameSlot[]> slots;
    std::unique_ptr<uint8_t[]> dataArea;  // not cleared: every byte read was written first
    int32_t lastSlot = -1;
    int32_t writeOffset = 0;
    int64_t firstSequence = 0;
    int64_t latestSequence = -1;  // firstSequence - 1 until the first write
    int32_t newestKeySlot = -1;
    bool startAtFirstFrame = false;
    bool interrupted = false;

    bool AnyWritten() const { return latestSequence >= firstSequence; }
};

FrameStore::FrameStore() = default;
FrameStore::~FrameStore() = default;

std::unique_ptr<FrameStore> FrameStore::Create() { return Create(0); }

std::unique_ptr<FrameStore> FrameStore::Create(int64_t firstSequence) {
    if (firstSequence < 0) return nullptr;
    std::unique_ptr<FrameStore> store(new (std::nothrow) FrameStore);
    if (!store) return nullptr;
    store->impl_.reset(new (std::nothrow) Impl);
    if (!store->impl_) return nullptr;
    // A buffer that cannot be had stays missing; such a store refuses writes.
    store->impl_->slots.reset(new (std::nothrow) FrameSlot[kFrameSlotCount]);
    store->impl_->dataArea.reset(new (std::nothrow) uint8_t[kFrameDataAreaSize]);
    store->impl_->latestSequence = firstSequence - 1;
    store->impl_->firstSequence = firstSequence;
    return store;
}

bool FrameStore::Write(const FrameInfo* frame) {
    if (!frame || !impl_) return false;
    // Refused before anything is touched: a length that cannot be copied.
    if (frame->length < 0 || frame->length > kFrameDataAreaSize) return false;
    if (frame->length > 0 && !frame->data) return false;

    Impl& s = *impl_;
    std::unique_lock guard(s.lock);
    if (!s.slots || !s.dataArea) return false;
    if (s.writeOffset > kFrameDataAreaSize - frame->length) s.writeOffset = 0;
    const int32_t slotIndex = (s.lastSlot + 1) % kFrameSlotCount;
    s.lastSlot = slotIndex;
    ++s.latestSequence;
    FrameSlot& slot = s.slots[slotIndex];
    slot.sequence = s.latestSequence;
    slot.type = frame->type;
    slot.dataOffset = s.writeOffset;
    slot.length = frame->length;
    slot.timestampLow = frame->timestampLow;
    slot.timestampHigh = frame->timestampHigh;
    if (frame->length > 0) std::memcpy(s.dataArea.get() + s.writeOffset, frame->data, frame->length);
    if (frame->type == FRAME_TYPE_KEY) s.newestKeySlot = slotIndex;
    s.writeOffset += frame->length;
    guard.unlock();
    s.written.notify_one();
    return true;
}

int FrameStore::Read(FrameCursor* cursor, StoredFrame* frame, std::vector<uint8_t>& payload, size_t padding) {
    if (!cursor || !frame || cursor->store != this || !impl_) return -1;
    Impl& s = *impl_;
    std::lock_guard guard(s.lock);
    if (!s.AnyWritten() || !s.slots || !s.dataArea) return -1;
    const auto nothingNow = [&] {
        cursor->newestSeen = s.latestSequence;
        return 0;
    };

    // A fresh cursor has read nothing: no place yet and last sequence 0,
    // which stands for the store's first frame.
    const bool fresh = cursor->nextSlot < 0 && cursor->lastSequence == 0;
    if (cursor->nextSlot < 0) {
        if (s.startAtFirstFrame) {
            // No key frames to wait for: a fresh reader begins with the first
            // frame written while it is still held, any other at the newest.
            const bool firstStillHeld = fresh && s.latestSequence - s.firstSequence < kFrameSlotCount;
            cursor->nextSlot = firstStillHeld ? 0 : s.lastSlot;
        } else {
            if (s.newestKeySlot < 0) return nothingNow();
            if (s.latestSequence - s.slots[s.newestKeySlot].sequence > kMaxKeyFrameAge) return nothingNow();
            cursor->nextSlot = s.newestKeySlot;
        }
    } else if (cursor->lastSequence >= s.latestSequence) {
        return nothingNow();
    }

    // A reader too far behind loses its place and starts over.
    const int64_t lastRead = fresh ? s.firstSequence : cursor->lastSequence;
    if (lastRead >= 0 && s.latestSequence - lastRead > kFrameSlotCount) {
        cursor->nextSlot = -1;
        cursor->lastSequence = -1;
        // Its next read may find a fresh key frame at once: no wait.
        cursor->newestSeen = s.latestSequence - 1;
        return 0;
    }

    const FrameSlot& slot = s.slots[cursor->nextSlot];
    // The payload leaves the store under the lock, so the writer can never
    // change bytes the decoder is reading; the decoder also gets zero padding.
    const size_t needed = static_cast<size_t>(slot.length) + padding;
    if (payload.size() < needed) {
        try {
            payload.resize(needed);
        } catch (const std::exception&) {
            // No memory for this frame's copy: it is skipped, and the reader
            // goes on with the next one.
            std::vector<uint8_t>().swap(payload);
            cursor->lastSequence = slot.sequence;
            cursor->nextSlot = (cursor->nextSlot + 1) % kFrameSlotCount;
            cursor->newestSeen = s.latestSequence - 1;
            return 0;
        }
    }
    if (slot.length > 0) std::memcpy(payload.data(), s.dataArea.get() + slot.dataOffset, slot.length);
    if (padding > 0) std::memset(payload.data() + slot.length, 0, padding);

    frame->type = slot.type;
    frame->length = slot.length;
    frame->timestampLow = slot.timestampLow;
    frame->timestampHigh = slot.timestampHigh;
    frame->data = payload.data();
    cursor->lastSequence = slot.sequence;
    cursor->nextSlot = (cursor->nextSlot + 1) % kFrameSlotCount;
    return 1;
}

void FrameStore::SetStartAtFirstFrame(bool on) {
    if (!impl_) return;
    std::lock_guard guard(impl_->lock);
    impl_->startAtFirstFrame = on;
}

void FrameStore::WaitForWrite(const FrameCursor& cursor, std::chrono::milliseconds limit) {
    if (!impl_) return;
    Impl& s = *impl_;
    std::unique_lock guard(s.lock);
    s.written.wait_for(guard, limit, [&] { return s.interrupted || s.latestSequence > cursor.newestSeen; });
}

void FrameStore::Interrupt() {
    if (!impl_) return;
    {
        std::lock_guard guard(impl_->lock);
        impl_->interrupted = true;
    }
    impl_->written.notify_all();
}

int64_t FrameStore::LatestSequence() {
    if (!impl_) return -1;
    std::lock_guard guard(impl_->lock);
    return impl_->AnyWritten() ? impl_->latestSequence : -1;
}

}  // namespace zevrin
