// The player behind the opaque PlayerHandle: a frame store, two decoders,
// a renderer for the video half, a sound output for the audio half and one
// decode worker shared by both halves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "player/audio_output.h"
#include "player/frame_store.h"
#include "player/media_decoder.h"
#include "player/video_renderer.h"
#include "zevrin/playsdk.h"

// Members go in the reverse of the order in which closing releases them: the
// destructor first stops the decode worker, which reads the store and the
// decoders and, through the sinks, draws with the renderer and writes to the
// sound output; then the decoders go, the store, the renderer, the sound
// output last.
struct PlayerObject {
    PlayerObject() = default;
    ~PlayerObject();  // stops the decode worker, then releases the members
    PlayerObject(const PlayerObject&) = delete;
    PlayerObject& operator=(const PlayerObject&) = delete;

    void* window = nullptr;
    std::unique_ptr<zevrin::AudioOutput> audio;       // audio half only
    std::unique_ptr<zevrin::VideoRenderer> renderer;  // video half only
    std::unique_ptr<zevrin::FrameStore> store;
    std::unique_ptr<zevrin::DecoderPair> decoders;  // null only if its allocation failed
    std::atomic<uint64_t> picturesShown{0};         // pictures handed to the renderer and drawn
    std::atomic<uint32_t> running{0};               // bit 0: the decode worker is to run
    std::thread worker;
};

namespace zevrin {

// Null on any failure, with everything made so far released.
PlayerObject* OpenPlayer(void* window, const VideoParams* video, const AudioParams* audio);
// Stops the worker, then releases decoders, store, renderer, sound output.
void ClosePlayer(PlayerObject* player);
// Stops the decode worker and waits for it; nothing when it does not run.
void StopDecodeWorker(PlayerObject* player);
// 0 stored, -1 otherwise.
int WriteFrame(PlayerObject* player, const FrameInfo* frame);
// 0 set, -1 without a player or a video half.
int SetVideoStretch(PlayerObject* player, int32_t mode);

// The decoders' sinks; the user data is the player.
int VideoSink(const DecodedPicture* picture, void* player);
int AudioSink(const DecodedAudio* audio, void* player);

}  // namespace zevrin
