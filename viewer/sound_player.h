// Plays the stream's sound beside the dialog's picture: an audio-only player
// opened from the audio half of the stream description. The dialog's video
// player stays as it is, so switching sound on or off opens or closes only
// this player and never interrupts the picture.
//
// Everything but SetEnabled runs on the stream worker; the switch takes
// effect at the next frame the stream delivers.
#pragma once

#include "stream_tap.h"

#include <zevrin/playsdk.h>

#include <atomic>
#include <optional>

class SoundPlayer : public StreamTap {
public:
    SoundPlayer() = default;
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Any thread.
    void SetEnabled(bool on) { m_wanted.store(on); }
    bool Enabled() const { return m_wanted.load(); }
    // True while a sound device is open.
    bool Playing() const { return m_playing.load(); }

    void OnDescription(const StreamInfo& info) override;
    void OnFrame(const FrameInfo& frame) override;
    void OnClosed() override;

private:
    void Close();

    std::atomic<bool> m_wanted{false};
    std::atomic<bool> m_playing{false};
    // The stream worker's own: no other thread touches them.
    std::optional<AudioParams> m_audio;  // none while the stream carries no sound
    PlayerHandle m_player = nullptr;
};
