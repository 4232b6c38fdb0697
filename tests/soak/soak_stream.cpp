/*
 * Plays one stream through the public C APIs and keeps counts that another thread reads. The
 * constructor logs in with OnEvent as the session callback, and Start asks for play with the other
 * three callbacks. OnInfo or OnFrame opens a player from the phase's description or the last one
 * kept. OnClosed closes it, so each phase gets a fresh player.
 */
#include "soak_stream.h"

#include "player/frame_store.h"
#include "soak_clock.h"

namespace zevrin::soak {

SoakStream::SoakStream(const char* name, int32_t transport, const NetLoginInfo& device, void* window,
                       const StreamInfo& known)
    : name_(name), transport_(transport), window_(window), lastInfo_(known) {
    session_ = HDMI_NETSDK_Login(&device, &SoakStream::OnEvent, this);
}

SoakStream::~SoakStream() { Stop(); }

bool SoakStream::Start() {
    if (session_ == nullptr) return false;
    const PlayRequest request{transport_, &SoakStream::OnInfo, &SoakStream::OnFrame, &SoakStream::OnClosed, this};
    stream_ = HDMI_NETSDK_StartPlay(session_, &request);
    return stream_ != nullptr;
}

void SoakStream::Stop() {
    HDMI_NETSDK_StopPlay(session_, stream_);
    stream_ = nullptr;
    HDMI_NETSDK_Logout(session_);
    session_ = nullptr;
}

void SoakStream::OnEvent(NetSession*, int32_t event, void*, void* user) {
    auto* self = static_cast<SoakStream*>(user);
    if (event == NETSDK_EVENT_STREAM_STARTED) {
        self->lastStartedMs_ = NowMs();
        ++self->started_;
    } else if (event == NETSDK_EVENT_STREAM_PACKET_LOSS) {
        ++self->losses_;
    }
}

void SoakStream::OpenPlayer(const StreamInfo& info) {
    // Sound too: the soak covers the whole player. The sound device is SDL's
    // (the soak script sends it to /dev/null).
    player_ = HDMI_PLAYSDK_OpenPlayer(window_, reinterpret_cast<const VideoParams*>(&info.width),
                                      reinterpret_cast<const AudioParams*>(&info.sampleRate));
    // A new player's store fills from the front, so the ring position and the part reached start
    // over.
    storeOffset_ = 0;
    storeReached_ = 0;
    if (player_ != nullptr) {
        ++playersOpened_;
    } else {
        ++playerFailures_;
    }
}

int SoakStream::OnInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
    auto* self = static_cast<SoakStream*>(user);
    // A description without video neither replaces the kept one nor opens a player.
    if (info->hasVideo != 1) return 0;
    self->lastInfo_ = *info;
    if (self->player_ == nullptr) self->OpenPlayer(*info);
    return 0;
}

int SoakStream::OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* user) {
    auto* self = static_cast<SoakStream*>(user);
    if (self->player_ == nullptr && self->lastInfo_.hasVideo == 1) {
        // This phase's description was lost.
        self->OpenPlayer(self->lastInfo_);
        ++self->openedWithoutDescription_;
    }
    if (self->player_ != nullptr) {
        // Only a frame the player accepted advances the ring, while frames_ counts every frame
        // written.
        if (HDMI_PLAYSDK_WriteFrame(self->player_, frame) == 0) self->CountStored(frame->length);
        ++self->frames_;
    }
    return 0;
}

void SoakStream::OnClosed(NetSession*, StreamSession*, void* user) {
    auto* self = static_cast<SoakStream*>(user);
    HDMI_PLAYSDK_ClosePlayer(self->player_);
    self->player_ = nullptr;
    // So StoreBytesReached reads 0 between phases.
    self->storeReached_ = 0;
}

// Follows the store's ring: a frame that does not fit behind the last one
// starts again at the front.
void SoakStream::CountStored(int32_t length) {
    // With a 1000-byte area, offset 900 and a 200-byte frame: 900 > 800, so the frame goes to the
    // front and the offset becomes 200, while the reached mark keeps its highest value.
    if (storeOffset_ > kFrameDataAreaSize - length) storeOffset_ = 0;
    storeOffset_ += length;
    if (storeOffset_ > storeReached_.load()) storeReached_ = storeOffset_;
}

}  // namespace zevrin::soak
