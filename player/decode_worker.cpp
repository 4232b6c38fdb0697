#include <chrono>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "player/frame_store.h"
#include "player/media_decoder.h"

namespace zevrin {

namespace {

constexpr auto kFirstFramePoll = std::chrono::milliseconds(50);
constexpr auto kIdlePoll = std::chrono::milliseconds(5);

bool Running(const DecodeWorkerContext& context) {
    return (context.running->load() & 1u) != 0;
}

}  // namespace

void DecodeWorker(DecodeWorkerContext context) {
    if (!context.running || !context.store) return;
    FrameStore& store = *context.store;

    while (store.LatestSequence() < 0) {
        std::this_thread::sleep_for(kFirstFramePoll);
        if (!Running(context)) return;
    }

    FrameCursor cursor;
    cursor.store = &store;
    // The worker's own copy of each payload, reused; grows only for a frame
    // longer than any before.
    std::vector<uint8_t> payload;
    while (Running(context)) {
        StoredFrame frame{};
        const int read = store.Read(&cursor, &frame, payload, AV_INPUT_BUFFER_PADDING_SIZE);
        if (read < 0) break;
        if (read == 0) {
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        // A frame whose decoder is not open is read and dropped.
        if (frame.type == FRAME_TYPE_AUDIO) {
            DecodeAudioFrame(context.decoders, &frame);
        } else {
            DecodeVideoFrame(context.decoders, &frame);
        }
    }
}

}  // namespace zevrin
