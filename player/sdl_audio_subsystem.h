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

    // SDL's device table is not safe against an open, a start or a close at
    // the same time: every call into it below takes one process-wide lock,
    // the same that starting and shutting down SDL's audio takes.

    // Opens the default playback device with exactly `wanted` (SDL converts
    // if the hardware differs) and starts it playing. 0 on failure or without
    // a held reference.
    SDL_AudioDeviceID OpenPlayback(const SDL_AudioSpec& wanted) const;

    // Closes `device`, which waits for SDL's device thread (as long as a
    // stalled device takes), then lets this reference go; all under the lock,
    // so the next open finds the table and the reference count as they are
    // after the close.
    void CloseAndRelease(SDL_AudioDeviceID device);

    // References held in the process right now.
    static int Count();

    struct SubsystemState;

private:
    void ReleaseLocked(SubsystemState& state);
    bool held_ = false;
};

}  // namespace zevrin
