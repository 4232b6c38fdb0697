// The frame store between the writer (HDMI_PLAYSDK_WriteFrame) and the decode
// worker: 350 slots and one data area, both allocated once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "player/stored_frame.h"
#include "zevrin/netsdk.h"

namespace zevrin {

inline constexpr int32_t kFrameSlotCount = 350;
inline constexpr int32_t kFrameDataAreaSize = 16266240;  // 16,128,000 + 138,240

class FrameStore;

// The reader's place in the store.
struct FrameCursor {
    int32_t lastSequence = 0;  // -1 after a reset
    int32_t nextSlot = -1;     // -1 = not positioned
    const FrameStore* store = nullptr;
};

class FrameStore {
public:
    // Null only when the allocation of the store itself fails.
    static std::unique_ptr<FrameStore> Create();

    // true when stored; false for a null frame, a missing buffer, a negative
    // length or a payload longer than the data area. Never waits for the reader.
    bool Write(const FrameInfo* frame);

    // 1 a frame was read: its payload copied into `payload` (resized as needed,
    // followed by `padding` zero bytes) and `frame->data` points there;
    // 0 nothing to read now; -1 bad arguments, another store's cursor, or
    // nothing ever written.
    int Read(FrameCursor* cursor, StoredFrame* frame, std::vector<uint8_t>& payload, size_t padding);

    // A store of a player without video starts reading at the first frame
    // written instead of the newest key frame.
    void SetStartAtFirstFrame(bool on);

    // Sequence number of the newest frame, -1 before the first write.
    int32_t LatestSequence();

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

// The body of the player's decode worker thread.
void DecodeWorker(DecodeWorkerContext context);

}  // namespace zevrin
