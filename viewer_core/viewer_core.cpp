/*
 * Drives one device connection for a viewer face. Start logs in and starts the stream with the
 * static Proc callbacks, which turn userData back into the core and run the member handlers on the
 * stream worker. Those handlers open, feed and close the player under m_playerLock and post codes
 * to the face. The face's user-interface thread reads that state, reads and writes the encoder
 * settings through the session, and ends with Close or Shutdown.
 */
#include "viewer_core.h"

#include "viewer_codes.h"

#include <cmath>

int StretchModeForAspect(int32_t width, int32_t height) {
    // No ratio without a height: the picture fills the view.
    if (height == 0) return StretchFill;
    // Single-precision ratio widened to double, compared with the double
    // constants the device's sizes were tuned against.
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    const double r = static_cast<double>(ratio);
    // 1920x1080 gives 1.7777778 and is 16:9; 640x480 gives 1.3333334 and is 4:3; 720x576 gives
    // 1.25 and 352x288 about 1.2222, both fill.
    if (std::fabs(r - 1.77777779) <= 0.00001) return Stretch16x9;
    if (std::fabs(r - 1.33333333) <= 0.00001) return Stretch4x3;
    return StretchFill;
}

ViewerCore::ViewerCore(DeviceAddress device, Notify notify, StreamTap* tap)
    : m_device(std::move(device)), m_notify(std::move(notify)), m_tap(tap) {
    // Started once and never shut down: the network layer lives as long as
    // the process.
    (void)HDMI_NETSDK_Init();
}

ViewerCore::~ViewerCore() { Shutdown(); }

void ViewerCore::Post(int code) const {
    if (m_notify) m_notify(code);
}

void ViewerCore::Start() {
    // A second Start while a session is held does nothing; after a failed login the session stays
    // null, so Start may be tried again.
    if (m_session != nullptr) return;
    const NetLoginInfo login = LoginInfoFor(m_device);
    // The tap is told before login, so it is ready before the first session event or stream
    // callback.
    if (m_tap != nullptr) m_tap->OnStarting(m_device, m_transport);
    m_session = HDMI_NETSDK_Login(&login, SessionEventProc, this);

    PlayRequest request{};
    request.transport = m_transport;
    request.onStreamInfo = StreamInfoProc;
    request.onFrame = StreamFrameProc;
    request.onClosed = StreamClosedProc;
    request.userData = this;
    m_stream = m_session != nullptr ? HDMI_NETSDK_StartPlay(m_session, &request) : nullptr;
}

bool ViewerCore::Close() {
    // Without a running stream nothing is stopped or logged out; Shutdown also ends a session that
    // has no stream.
    if (m_stream == nullptr) return false;
    if (m_session != nullptr) HDMI_NETSDK_StopPlay(m_session, m_stream);
    if (m_session != nullptr) HDMI_NETSDK_Logout(m_session);
    m_session = nullptr;
    m_stream = nullptr;
    return true;
}

void ViewerCore::Shutdown() {
    // The stream is stopped while its session is still logged in, and each handle is cleared so a
    // repeated call, such as the destructor's after Close, does nothing.
    if (m_stream != nullptr) {
        if (m_session != nullptr) HDMI_NETSDK_StopPlay(m_session, m_stream);
        m_stream = nullptr;
    }
    if (m_session != nullptr) {
        HDMI_NETSDK_Logout(m_session);
        m_session = nullptr;
    }
}

void ViewerCore::OnStreamInfo(const StreamInfo* info) {
    if (info == nullptr) return;
    {
        const std::lock_guard<std::mutex> lock(m_playerLock);
        // Only the first description with video opens a player; later ones leave the player and
        // stretch mode alone while it is open, and one without video leaves it null so a later
        // description may still open it.
        if (m_player == nullptr) {
            if (info->hasVideo == 1) {
                const VideoParams video{info->width, info->height, info->videoCodec};
                m_player = HDMI_PLAYSDK_OpenPlayer(reinterpret_cast<void*>(m_viewWindow), &video, nullptr);
            }
            m_stretchMode = StretchModeForAspect(info->width, info->height);
            if (m_player != nullptr) (void)HDMI_PLAYSDK_SetVideoStretch(m_player, m_stretchMode);
            // Set under the lock before the post below, so when the face handles VN_STREAM_INFO,
            // HasPlayer and PlayerFailed already reflect this description.
            m_playerFailed = info->hasVideo == 1 && m_player == nullptr;
        }
    }
    // The tap and the face are reached outside the lock, so neither holds up the user-interface
    // thread's reads of the player state.
    if (m_tap != nullptr) m_tap->OnDescription(*info);
    Post(VN_STREAM_INFO);
}

void ViewerCore::OnStreamClosed() {
    {
        const std::lock_guard<std::mutex> lock(m_playerLock);
        // Closing under the lock keeps FullScreenChanged from using a handle being closed;
        // clearing it lets the next description open a new player.
        if (m_player != nullptr) {
            HDMI_PLAYSDK_ClosePlayer(m_player);
            m_player = nullptr;
        }
    }
    if (m_tap != nullptr) m_tap->OnClosed();
    Post(VN_STREAM_CLOSED);
}

int ViewerCore::StreamInfoProc(NetSession*, StreamSession*, const StreamInfo* info, void* userData) {
    if (userData == nullptr) return -1;
    static_cast<ViewerCore*>(userData)->OnStreamInfo(info);
    return 0;
}

int ViewerCore::StreamFrameProc(NetSession*, StreamSession*, const FrameInfo* frame, void* userData) {
    if (userData == nullptr) return -1;
    // m_player is written only on this worker thread, so this read needs no
    // lock; audio frames are dropped: the dialog's player shows video only.
    auto* core = static_cast<ViewerCore*>(userData);
    PlayerHandle player = core->m_player;
    if (player != nullptr && frame != nullptr && frame->type != FRAME_TYPE_AUDIO)
        (void)HDMI_PLAYSDK_WriteFrame(player, frame);
    // Every frame, audio included and even with no player, reaches the tap after the player has
    // taken it.
    if (core->m_tap != nullptr && frame != nullptr) core->m_tap->OnFrame(*frame);
    return 0;
}

void ViewerCore::SessionEventProc(NetSession*, int32_t event, void*, void* userData) {
    auto* core = static_cast<ViewerCore*>(userData);
    if (core != nullptr && core->m_tap != nullptr) core->m_tap->OnSessionEvent(event);
}

void ViewerCore::StreamClosedProc(NetSession*, StreamSession*, void* userData) {
    if (userData != nullptr) static_cast<ViewerCore*>(userData)->OnStreamClosed();
}

bool ViewerCore::HasPlayer() const {
    const std::lock_guard<std::mutex> lock(m_playerLock);
    return m_player != nullptr;
}

int ViewerCore::StretchMode() const {
    const std::lock_guard<std::mutex> lock(m_playerLock);
    return m_stretchMode;
}

bool ViewerCore::PlayerFailed() const {
    const std::lock_guard<std::mutex> lock(m_playerLock);
    return m_playerFailed;
}

ViewerCore::Selections ViewerCore::ReadSelections() const {
    Selections selections;
    if (m_session == nullptr) return selections;
    VideoEncoderConfig video{};
    if (HDMI_NETSDK_GetConfig(m_session, NETSDK_CFG_GET_VIDEOENC, &video, 0, kConfigTimeoutMs) == 0) {
        // -1 marks a read that succeeded with a size matching no preset: a device at 1280x720
        // gives 1, one at 800x600 gives -1.
        selections.resolution = -1;
        for (int i = 0; i < 4; ++i) {
            if (kResolutionPresets[i].width == video.width && kResolutionPresets[i].height == video.height) {
                selections.resolution = i;
                break;
            }
        }
    }
    AudioEncoderConfig audio{};
    if (HDMI_NETSDK_GetConfig(m_session, NETSDK_CFG_GET_AUDIOENC, &audio, 0, kConfigTimeoutMs) == 0)
        selections.audio = audio.enable;
    return selections;
}

int ViewerCore::ApplyResolution(int index) {
    if (index < 0 || index > 3 || m_session == nullptr) return -1;
    VideoEncoderConfig preset = kResolutionPresets[index];
    return HDMI_NETSDK_SetConfig(m_session, NETSDK_CFG_SET_VIDEOENC, &preset, 0, kConfigTimeoutMs) == 0 ? 0 : -1;
}

int ViewerCore::ApplyAudio(int enable) {
    if (m_session == nullptr) return -1;
    AudioEncoderConfig audio{};
    // The current audio settings are read first so only enable changes; a failed read sends
    // nothing.
    if (HDMI_NETSDK_GetConfig(m_session, NETSDK_CFG_GET_AUDIOENC, &audio, 0, kConfigTimeoutMs) != 0) return -1;
    audio.enable = enable;
    return HDMI_NETSDK_SetConfig(m_session, NETSDK_CFG_SET_AUDIOENC, &audio, 0, kConfigTimeoutMs) == 0 ? 0 : -1;
}

bool ViewerCore::Set(int resolutionIndex, int audioEnable) {
    // The && stops at a rejected preset, so the audio switch is then neither read nor written.
    return ApplyResolution(resolutionIndex) == 0 && ApplyAudio(audioEnable) == 0;
}

void ViewerCore::FullScreenChanged(bool fullScreen) {
    const std::lock_guard<std::mutex> lock(m_playerLock);
    // Without a player nothing changes; leaving full screen restores the mode recorded from the
    // description.
    if (m_player != nullptr) (void)HDMI_PLAYSDK_SetVideoStretch(m_player, fullScreen ? StretchFill : m_stretchMode);
}
