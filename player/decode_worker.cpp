#include <chrono>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "player/frame_store.h"
#include "player/media_decoder.h"

namespace zevrin {

namespace {

// Upper bounds of the waits for a write: a written frame (or the player's
// close) ends them at once.
constexpr auto kFirstFrameWait = std::chrono::milliseconds(50);
constexpr auto kIdleWait = std::chrono::milliseconds(5);

bool Running(const DecodeWorkerContext& context) { return (context.running->load() & 1u) != 0; }

// Hands one frame to its decoder. Nothing thrown inside (an allocation that
// fails deep in a sink) may end the thread, and with it the host process:
// the frame is dropped and the worker goes on.
void Decode(const DecodeWorkerContext& context, const StoredFrame& frame) noexcept {
    try {
        // A frame whose decoder is not open is read and dropped.
        if (frame.type == FRAME_TYPE_AUDIO) {
            DecodeAudioFrame(context.decoders, &frame);
        } else {
            DecodeVideoFrame(context.decoders, &frame);
        }
    } catch (...) {
    }
}

}  // namespace

int DecodeWhatIsWritten(const DecodeWorkerContext& context, FrameCursor& cursor,
                        std::vector<uint8_t>& payload) noexcept {
    for (;;) {
        StoredFrame frame{};
        const int read = context.store->Read(&cursor, &frame, payload, AV_INPUT_BUFFER_PADDING_SIZE);
        if (read <= 0) return read;
        Decode(context, frame);
        if (context.running != nullptr && !Running(context)) return 0;
    }
}

void DecodeWorker(DecodeWorkerContext context) noexcept {
    if (!context.running || !context.store) return;
    FrameStore& store = *context.store;

    FrameCursor cursor;
    cursor.store = &store;
    while (store.LatestSequence() < 0) {
        store.WaitForWrite(cursor, kFirstFrameWait);
        if (!Running(context)) return;
    }

    // The worker's own copy of each payload, reused; grows only for a frame
    // longer than any before.
    std::vector<uint8_t> payload;
    while (Running(context)) {
        if (DecodeWhatIsWritten(context, cursor, payload) < 0) break;
        store.WaitForWrite(cursor, kIdleWait);
    }
}

}  // namespace zevrin
