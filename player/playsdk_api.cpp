// The exported player functions: a thin C layer over the player object. Each
// goes through zevrin::wrap, so nothing throws across this boundary.
#include "common/c_boundary.h"
#include "player/player_object.h"
#include "zevrin/playsdk.h"

extern "C" {

ZEVRIN_PLAYSDK_API PlayerHandle HDMI_PLAYSDK_OpenPlayer(void* window, const VideoParams* video,
                                                        const AudioParams* audio) {
    return zevrin::wrap(nullptr, [&] { return zevrin::OpenPlayer(window, video, audio); });
}

ZEVRIN_PLAYSDK_API void HDMI_PLAYSDK_ClosePlayer(PlayerHandle player) {
    zevrin::wrap([&] { zevrin::ClosePlayer(player); });
}

ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_WriteFrame(PlayerHandle player, const FrameInfo* frame) {
    return zevrin::wrap(PLAYSDK_ERROR, [&] { return zevrin::WriteFrame(player, frame); });
}

ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_SetVideoStretch(PlayerHandle player, int32_t mode) {
    return zevrin::wrap(PLAYSDK_ERROR, [&] { return zevrin::SetVideoStretch(player, mode); });
}

}  // extern "C"
