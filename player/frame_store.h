// The frame store between the writer (HDMI_PLAYSDK_WriteFrame) and the decode
// worker: 350 slots and one data area, both allocated once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/stored_frame.h"
#include "zevrin/netsdk.h"

namespace zevrin {

inline constexpr int32_t kFrameSlotCount = 350;
inline constexpr int32_t kFrameDataAreaSize = 16266240;  // 16,128,000 + 138,240

class FrameStore;

// The reader's place in the store. Sequence numbers are 64-bit: at a
// million frames a second they last 292,000 years.
struct FrameCursor {
    int64_t lastSequence = 0;  // -1 after a reset
    int32_t nextSlot = -1;     // -1 = not positioned
    const FrameStore* store = nullptr;
    // The newest sequence number the store held when a read found nothing to
    // read: a reader waits for a newer one (WaitForWrite).
    int64_t newestSeen = -1;
};

class FrameStore {
public:
    // Null only when the allocation of the store itself fails.
    static std::unique_ptr<FrameStore> Create();
    // The same, numbering the first frame written `firstSequence` (>= 0)
    // instead of 0 (tests of long runs start near a limit).
    static std::unique_ptr<FrameStore> Create(int64_t firstSequence);

    // true when stored; false for a null frame, a missing buffer, a negative
    // length or a payload longer than the data area. Never waits for the
    // reader; wakes a reader waiting in WaitForWrite.
    bool Write(const FrameInfo* frame);

    // 1 a frame was read: its payload copied into `payload` (resized as needed,
    // followed by `padding` zero bytes) and `frame->data` points there;
    // 0 nothing to read now (also when no memory could be had for the copy:
    // that frame is skipped); -1 bad arguments, another store's cursor, or
    // nothing ever written. Never throws.
    int Read(FrameCursor* cursor, StoredFrame* frame, std::vector<uint8_t>& payload, size_t padding);

    // Waits until a frame newer than `cursor.newestSeen` is written,
    // Interrupt is called, or `limit` passes, whichever comes first.
    void WaitForWrite(const FrameCursor& cursor, std::chrono::milliseconds limit);
    // Ends every wait in WaitForWrite, now and from now on.
    void Interrupt();

    // A store of a player without video starts reading at the first frame
    // written instead of the newest key frame.
    void SetStartAtFirstFrame(bool on);

    // Sequence number of the newest frame, -1 before the first write.
    int64_t LatestSequence();

    ~FrameStore();

private:
    FrameStore();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the decode worker needs of its player.
struct DecodeWorkerContext {
    std::atomic<uint32_t>* running = nullptr;  // bit 0 set while the worker is to run
    FrameStore* store = nullptr;
    struct DecoderPair* decoders = nullptr;
};

// The body of the player's decode worker thread. It waits for written frames
// (FrameStore::WaitForWrite); clearing the running flag and then calling the
// store's Interrupt ends it at once. Nothing it calls may throw out of it.
void DecodeWorker(DecodeWorkerContext context) noexcept;

// One round of the worker without its waits: reads and decodes, in order,
// every frame the store holds for `cursor` now (stopping early when a running
// flag is given and cleared). The last read's result: 0 nothing more to read,
// -1 nothing ever written or a bad cursor.
int DecodeWhatIsWritten(const DecodeWorkerContext& context, FrameCursor& cursor,
                        std::vector<uint8_t>& payload) noexcept;

}  // namespace zevrin
