// Plays interleaved signed 16-bit PCM from a PcmRing on the default sound
// device (SDL2), in 8,096-byte chunks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "player/pcm_ring.h"
#include "zevrin/playsdk.h"

namespace zevrin {

inline constexpr int32_t kAudioChunkBytes = 8096;
// Sample rates the sound path plays, in Hz; others are refused at open.
inline constexpr int32_t kMinSampleRate = PLAYSDK_MIN_SAMPLE_RATE;
inline constexpr int32_t kMaxSampleRate = PLAYSDK_MAX_SAMPLE_RATE;

class AudioOutput {
public:
    // Null for a rate outside kMinSampleRate..kMaxSampleRate (refused before
    // anything is allocated), when no device opens, channels is below 1, or
    // on any allocation failure; whatever was made so far is released.
    // Waits while a close that Stop left running finishes: SDL's device table
    // takes one open or close at a time.
    // channels above 2 open 2. `window` is unused on X11.
    static std::unique_ptr<AudioOutput> Create(void* window, int32_t sampleRate, int32_t channels);

    bool IsRunning() const;  // bit 0 of the running flag
    PcmRing& Ring();

    // Stops playback and closes the device; bounded, never hangs. Idempotent.
    // After it returns the device never reads the ring again; a device that
    // takes longer than about half a second to close finishes in the
    // background and then releases SDL.
    void Stop();
    ~AudioOutput();

private:
    AudioOutput();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zevrin
