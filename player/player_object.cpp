#include "player/player_object.h"

#include <pthread.h>

#include <new>

namespace zevrin {
namespace {

constexpr uint32_t kRunning = 0x1;

// Both halves share one worker: a second start is a success.
bool StartDecodeWorker(PlayerObject* player) {
    if (player->running.load() & kRunning) {
        return true;
    }
    player->running.fetch_or(kRunning);
    try {
        DecodeWorkerContext context;
        context.running = &player->running;
        context.store = player->store.get();
        context.decoders = player->decoders.get();
        player->worker = std::thread(DecodeWorker, context);
        pthread_setname_np(player->worker.native_handle(), "zevrin-decode");
    } catch (...) {  // no thread (system_error) or no memory for one
        player->running.fetch_and(~kRunning);
        return false;
    }
    return true;
}

bool OpenVideoHalf(PlayerObject* player, const VideoParams& video) {
    if (!player->decoders) {
        return false;
    }
    player->renderer = VideoRenderer::Create(player->window, video.width, video.height);
    if (!player->store || !player->renderer) {
        return false;
    }
    if (CreateVideoDecoder(player->decoders.get(), video.videoCodec, video.width, video.height, VideoSink, player) !=
        1) {
        return false;
    }
    return StartDecodeWorker(player);
}

bool OpenAudioHalf(PlayerObject* player, const AudioParams& audio, bool hasVideo) {
    if (!player->decoders) {
        return false;
    }
    // Mono for NETSDK_AUDIO_MONO and stereo for any other value, as the
    // decoder lays out its samples.
    const int32_t channels = audio.channelMode == NETSDK_AUDIO_MONO ? 1 : 2;
    player->audio = AudioOutput::Create(player->window, audio.sampleRate, channels);
    if (!player->audio) {
        return false;
    }
    if (CreateAudioDecoder(player->decoders.get(), audio.audioCodec, audio.sampleRate, audio.channelMode, AudioSink,
                           player) != 1) {
        return false;
    }
    if (!player->store) {
        return false;
    }
    // Audio frames are never key frames: without video, play from the first frame.
    if (!hasVideo) {
        player->store->SetStartAtFirstFrame(true);
    }
    return StartDecodeWorker(player);
}

}  // namespace

PlayerObject* OpenPlayer(void* window, const VideoParams* video, const AudioParams* audio) {
    // Records that can only fail are refused before the store's 16 MB are had.
    if ((video != nullptr && (video->width <= 0 || video->height <= 0)) ||
        (audio != nullptr && (audio->sampleRate < kMinSampleRate || audio->sampleRate > kMaxSampleRate))) {
        return nullptr;
    }
    // Whatever fails or throws on the way, everything made so far goes with
    // `player`, in the closing order.
    try {
        std::unique_ptr<PlayerObject> player(new (std::nothrow) PlayerObject());
        if (player == nullptr) {
            return nullptr;
        }
        player->decoders.reset(new (std::nothrow) DecoderPair());
        player->window = window;
        player->store = FrameStore::Create();
        if (video != nullptr && !OpenVideoHalf(player.get(), *video)) {
            return nullptr;
        }
        if (audio != nullptr && !OpenAudioHalf(player.get(), *audio, video != nullptr)) {
            return nullptr;
        }
        return player.release();
    } catch (...) {
        return nullptr;
    }
}

void ClosePlayer(PlayerObject* player) { delete player; }

void StopDecodeWorker(PlayerObject* player) {
    if ((player->running.load() & kRunning) == 0) {
        return;
    }
    player->running.fetch_and(~kRunning);
    if (player->store) {
        player->store->Interrupt();  // a worker waiting for a frame sees the flag at once
    }
    if (player->worker.joinable()) {
        player->worker.join();
    }
}

int WriteFrame(PlayerObject* player, const FrameInfo* frame) {
    if (player == nullptr || !player->store || frame == nullptr) {
        return PLAYSDK_ERROR;
    }
    return player->store->Write(frame) ? PLAYSDK_OK : PLAYSDK_ERROR;
}

int SetVideoStretch(PlayerObject* player, int32_t mode) {
    if (player == nullptr || !player->renderer) {
        return PLAYSDK_ERROR;
    }
    player->renderer->SetStretchMode(mode);
    return PLAYSDK_OK;
}

int VideoSink(const DecodedPicture* picture, void* userData) {
    auto* player = static_cast<PlayerObject*>(userData);
    if (picture != nullptr && player != nullptr && player->renderer && player->renderer->Draw(*picture)) {
        player->picturesShown.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

int AudioSink(const DecodedAudio* audio, void* userData) {
    auto* player = static_cast<PlayerObject*>(userData);
    if (audio != nullptr && player != nullptr && player->audio && player->audio->IsRunning() && audio->byteCount > 0) {
        player->audio->Ring().Write(audio->samples, audio->byteCount);
    }
    return 0;
}

}  // namespace zevrin

PlayerObject::~PlayerObject() { zevrin::StopDecodeWorker(this); }
