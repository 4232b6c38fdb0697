#include "player/frame_store.h"

#include <cstring>
#include <new>

namespace zevrin {

namespace {

// A written frame: where its payload lies in the data area and its fields.
struct FrameSlot {
    int32_t sequence = 0;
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
    std::unique_ptr<FrameSlot[]> slots;
    std::unique_ptr<uint8_t[]> dataArea;  // not cleared: every byte read was written first
    int32_t lastSlot = -1;
    int32_t writeOffset = 0;
    int32_t latestSequence = -1;
    int32_t newestKeySlot = -1;
    bool startAtFirstFrame = false;
};

FrameStore::FrameStore() = default;
FrameStore::~FrameStore() = default;

std::unique_ptr<FrameStore> FrameStore::Create() {
    std::unique_ptr<FrameStore> store(new (std::nothrow) FrameStore);
    if (!store) return nullptr;
    store->impl_.reset(new (std::nothrow) Impl);
    if (!store->impl_) return nullptr;
    // A buffer that cannot be had stays missing; such a store refuses writes.
    store->impl_->slots.reset(new (std::nothrow) FrameSlot[kFrameSlotCount]);
    store->impl_->dataArea.reset(new (std::nothrow) uint8_t[kFrameDataAreaSize]);
    return store;
}

bool FrameStore::Write(const FrameInfo* frame) {
    if (!frame || !impl_) return false;
    // Refused before anything is touched: a length that cannot be copied.
    if (frame->length < 0 || frame->length > kFrameDataAreaSize) return false;
    if (frame->length > 0 && !frame->data) return false;

    Impl& s = *impl_;
    std::lock_guard guard(s.lock);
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
    return true;
}

int FrameStore::Read(FrameCursor* cursor, StoredFrame* frame, std::vector<uint8_t>& payload, size_t padding) {
    if (!cursor || !frame || cursor->store != this || !impl_) return -1;
    Impl& s = *impl_;
    std::lock_guard guard(s.lock);
    if (s.latestSequence < 0 || !s.slots || !s.dataArea) return -1;

    if (cursor->nextSlot < 0) {
        if (s.startAtFirstFrame) {
            // No key frames to wait for: a fresh reader begins with the first
            // frame written while it is still held, any other at the newest.
            const bool firstStillHeld = cursor->lastSequence == 0 && s.latestSequence < kFrameSlotCount;
            cursor->nextSlot = firstStillHeld ? 0 : s.lastSlot;
        } else {
            if (s.newestKeySlot < 0) return 0;
            if (s.latestSequence - s.slots[s.newestKeySlot].sequence > kMaxKeyFrameAge) return 0;
            cursor->nextSlot = s.newestKeySlot;
        }
    } else if (cursor->lastSequence >= s.latestSequence) {
        return 0;
    }

    // A reader too far behind loses its place and starts over.
    if (cursor->lastSequence >= 0 && s.latestSequence - cursor->lastSequence > kFrameSlotCount) {
        cursor->nextSlot = -1;
        cursor->lastSequence = -1;
        return 0;
    }

    const FrameSlot& slot = s.slots[cursor->nextSlot];
    // The payload leaves the store under the lock, so the writer can never
    // change bytes the decoder is reading; the decoder also gets zero padding.
    const size_t needed = static_cast<size_t>(slot.length) + padding;
    if (payload.size() < needed) payload.resize(needed);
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

int32_t FrameStore::LatestSequence() {
    if (!impl_) return -1;
    std::lock_guard guard(impl_->lock);
    return impl_->latestSequence;
}

}  // namespace zevrin
