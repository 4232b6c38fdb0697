// SDL's audio subsystem, started once per process and shared by every
// player: the first reference starts it, the last one shuts it down.
#pragma once

#include <SDL.h>

namespace zevrin {

class SdlAudioReference {
public:
    // An empty reference (Held() false) when SDL's audio cannot start.
    static SdlAudioReference Acquire();

    SdlAudioReference() = default;
    SdlAudioReference(SdlAudioReference&& other) noexcept;
    SdlAudioReference& operator=(SdlAudioReference&& other) noexcept;
    SdlAudioReference(const SdlAudioReference&) = delete;
    SdlAudioReference& operator=(const SdlAudioReference&) = delete;
    ~SdlAudioReference();

    bool Held() const { return held_; }
    void Reset();

    // Opens the default playback device with exactly `wanted` (SDL converts
    // if the hardware differs). Opens are serialised process-wide because
    // SDL's device table is not safe against concurrent opens. 0 on failure
    // or without a held reference.
    SDL_AudioDeviceID OpenPlayback(const SDL_AudioSpec& wanted) const;

    // References held in the process right now.
    static int Count();

private:
    bool held_ = false;
};

}  // namespace zevrin
