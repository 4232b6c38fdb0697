/*
 * Shares SDL's audio subsystem among every player in the process through counted references. A
 * single process-wide state holds a mutex and the reference count: Acquire starts the subsystem
 * when the count is zero, and ReleaseLocked shuts it down when the count returns to zero. Moves
 * hand the held flag over, so each successful Acquire is released once. Opening and closing
 * devices take that same mutex, so device calls never overlap a start or a shutdown.
 */
#include "player/sdl_audio_subsystem.h"

#include <mutex>
#include <utility>

namespace zevrin {

// `lock` guards `references` and every call into SDL's audio below; `references` counts the
// references now held.
struct SdlAudioReference::SubsystemState {
    std::mutex lock;
    int references = 0;
};

namespace {

using SubsystemState = SdlAudioReference::SubsystemState;

// Never destroyed: a device may finish closing on a background thread after
// static destruction has begun.
SubsystemState& State() {
    static SubsystemState* state = new SubsystemState;
    return *state;
}

}  // namespace

SdlAudioReference SdlAudioReference::Acquire() {
    SubsystemState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.references == 0) {
        // A library must not take over the host's signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // On a failed start the count stays at zero and an empty reference is returned, so the
        // next Acquire tries the start again.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return SdlAudioReference();
        }
    }
    ++state.references;
    SdlAudioReference reference;
    reference.held_ = true;
    return reference;
}

// The moved-from reference ends up not held, so only the target releases the count.
SdlAudioReference::SdlAudioReference(SdlAudioReference&& other) noexcept : held_(std::exchange(other.held_, false)) {}

SdlAudioReference& SdlAudioReference::operator=(SdlAudioReference&& other) noexcept {
    if (this != &other) {
        // Whatever this reference held is released first; the self-move check keeps a held
        // reference from releasing itself.
        Reset();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

SdlAudioReference::~SdlAudioReference() { Reset(); }

void SdlAudioReference::Reset() {
    if (!held_) {
        return;
    }
    SubsystemState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ReleaseLocked(state);
}

// The caller holds the lock. For example, with two references, the first release leaves one and
// SDL keeps running; the second release shuts the subsystem down.
void SdlAudioReference::ReleaseLocked(SubsystemState& state) {
    held_ = false;
    if (--state.references == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

SDL_AudioDeviceID SdlAudioReference::OpenPlayback(const SDL_AudioSpec& wanted) const {
    if (!held_) {
        return 0;
    }
    SubsystemState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    SDL_AudioSpec obtained;
    // No changes allowed: the callback always sees the format asked for.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device != 0) {
        SDL_PauseAudioDevice(device, 0);
    }
    return device;
}

void SdlAudioReference::CloseAndRelease(SDL_AudioDeviceID device) {
    SubsystemState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (device != 0) {
        SDL_CloseAudioDevice(device);
    }
    // The reference is released even when `device` is 0, so a failed open still gives back its
    // count.
    if (held_) {
        ReleaseLocked(state);
    }
}

int SdlAudioReference::Count() {
    SubsystemState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.references;
}

}  // namespace zevrin
