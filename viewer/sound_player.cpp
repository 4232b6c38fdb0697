#include "sound_player.h"

namespace {

// The audio half of a description, or none when it carries no sound.
std::optional<AudioParams> AudioHalf(const StreamInfo& info)
{
    if (info.sampleRate <= 0)
        return std::nullopt;
    return AudioParams{info.sampleRate, info.audioWord, info.audioCodec, info.audioBits, info.channelMode};
}

bool SameAudio(const std::optional<AudioParams>& a, const std::optional<AudioParams>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->sampleRate == b->sampleRate && a->audioCodec == b->audioCodec && a->channelMode == b->channelMode;
}

}  // namespace

SoundPlayer::~SoundPlayer()
{
    // The stream is stopped by now (its closed callback already closed the
    // player); this only covers a stream that never reported its end.
    Close();
}

void SoundPlayer::OnDescription(const StreamInfo& info)
{
    const std::optional<AudioParams> audio = AudioHalf(info);
    // A changed sound format needs a new player; the next frame opens it.
    if (!SameAudio(audio, m_audio))
        Close();
    m_audio = audio;
}

void SoundPlayer::OnFrame(const FrameInfo& frame)
{
    const bool wanted = m_wanted.load();
    if (!wanted) {
        Close();
        return;
    }
    if (frame.type != FRAME_TYPE_AUDIO || !m_audio)
        return;
    if (m_player == nullptr) {
        m_player = HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, &*m_audio);
        m_playing.store(m_player != nullptr);
        // No sound device: try again with the next description rather than
        // at every frame.
        if (m_player == nullptr) {
            m_audio.reset();
            return;
        }
    }
    (void)HDMI_PLAYSDK_WriteFrame(m_player, &frame);
}

void SoundPlayer::OnClosed()
{
    Close();
    m_audio.reset();
}

void SoundPlayer::Close()
{
    if (m_player == nullptr)
        return;
    HDMI_PLAYSDK_ClosePlayer(m_player);
    m_player = nullptr;
    m_playing.store(false);
}
