// The exported player functions: a thin C layer over the player object.
// Nothing may throw across this boundary.
#include "player/player_object.h"
#include "zevrin/playsdk.h"

extern "C" {

ZEVRIN_PLAYSDK_API PlayerHandle HDMI_PLAYSDK_OpenPlayer(void* window, const VideoParams* video,
                                                        const AudioParams* audio) {
    try {
        return zevrin::OpenPlayer(window, video, audio);
    } catch (...) {
        return nullptr;
    }
}

ZEVRIN_PLAYSDK_API void HDMI_PLAYSDK_ClosePlayer(PlayerHandle player) {
    try {
        zevrin::ClosePlayer(player);
    } catch (...) {
    }
}

ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_WriteFrame(PlayerHandle player, const FrameInfo* frame) {
    try {
        return zevrin::WriteFrame(player, frame);
    } catch (...) {
        return -1;
    }
}

ZEVRIN_PLAYSDK_API int HDMI_PLAYSDK_SetVideoStretch(PlayerHandle player, int32_t mode) {
    try {
        return zevrin::SetVideoStretch(player, mode);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
