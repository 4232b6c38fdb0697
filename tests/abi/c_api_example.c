/* A C program over both public headers: it must compile as C11 with every
 * warning an error, and it shows the basic calling order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

_Static_assert(sizeof(NetLoginInfo) == 68, "NetLoginInfo layout");
_Static_assert(sizeof(VideoEncoderConfig) == 9 * 4, "VideoEncoderConfig layout");
_Static_assert(sizeof(SystemInfo) == 4 * 32, "SystemInfo layout");
_Static_assert(sizeof(AudioEncoderConfig) == 6 * 4, "AudioEncoderConfig layout");
_Static_assert(sizeof(StreamInfo) == 9 * 4, "StreamInfo layout");
_Static_assert(sizeof(VideoParams) == 3 * 4, "VideoParams layout");
_Static_assert(sizeof(AudioParams) == 5 * 4, "AudioParams layout");

int main(int argc, char** argv) {
    /* A port where nothing listens: every command fails cleanly with -1. */
    const char* port = argc > 1 ? argv[1] : "1";
    NetLoginInfo login;
    VideoEncoderConfig video;
    NetSession* session;
    int rc;

    if (HDMI_NETSDK_Init() != 1) {
        return 1;
    }
    memset(&login, 0, sizeof login);
    strcpy(login.address, "127.0.0.1");
    login.port = (int32_t)atoi(port);

    session = HDMI_NETSDK_Login(&login, NULL, NULL);
    if (session == NULL) {
        return 1;
    }
    memset(&video, 0, sizeof video);
    rc = HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &video, 0, 1000);
    printf("GetConfig: %d (%dx%d)\n", rc, video.width, video.height);
    if (HDMI_NETSDK_GetConfig(NULL, NETSDK_CFG_GET_VIDEOENC, &video, 0, 1000) != -2) {
        return 1;
    }
    if (HDMI_PLAYSDK_WriteFrame(NULL, NULL) != -1) {
        return 1;
    }
    HDMI_NETSDK_Logout(session);
    return HDMI_NETSDK_Exit() == 0 ? 0 : 1;
}
