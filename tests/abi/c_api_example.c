/* A C program over both public headers: it must compile as C11 with every
 * warning an error, and it shows the basic calling order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"
#include "zevrin/stream_params.h"

/* Fixes the layouts C callers compile against: 68 is the 64-byte address plus a 32-bit port, and
   the others are counts of 32-bit fields. */
_Static_assert(sizeof(NetLoginInfo) == 68, "NetLoginInfo layout");
_Static_assert(sizeof(VideoEncoderConfig) == 9 * 4, "VideoEncoderConfig layout");
/* Four 32-byte text fields; the config tests show a value longer than 31 characters is cut to 31,
   which leaves room for the terminating NUL. */
_Static_assert(sizeof(SystemInfo) == 4 * 32, "SystemInfo layout");
_Static_assert(sizeof(AudioEncoderConfig) == 6 * 4, "AudioEncoderConfig layout");
/* Nine fields, matching the nine values in ParamsFollowStreamInfo's initializer. */
_Static_assert(sizeof(StreamInfo) == 9 * 4, "StreamInfo layout");
_Static_assert(sizeof(VideoParams) == 3 * 4, "VideoParams layout");
_Static_assert(sizeof(AudioParams) == 5 * 4, "AudioParams layout");

/* The named values are the numbers callers built against before they had names. */
_Static_assert(NETSDK_OK == 0 && NETSDK_ERROR == -1 && NETSDK_NO_SESSION == -2, "netsdk results");
/* Init reports 1 when started and 0 on failure, unlike every other call here, where 0 means
   success. */
_Static_assert(NETSDK_INIT_STARTED == 1 && NETSDK_INIT_FAILED == 0, "HDMI_NETSDK_Init results");
_Static_assert(PLAYSDK_OK == 0 && PLAYSDK_ERROR == -1, "playsdk results");
_Static_assert(NETSDK_VIDEO_CODEC_H264 == 0 && NETSDK_VIDEO_CODEC_HEVC == 1, "video codecs");
_Static_assert(NETSDK_AUDIO_CODEC_G711_ULAW == 0 && NETSDK_AUDIO_CODEC_G711_ALAW == 1 && NETSDK_AUDIO_CODEC_AAC == 2,
               "audio codecs");
_Static_assert(NETSDK_AUDIO_MONO == 0 && NETSDK_AUDIO_STEREO == 1, "channel modes");
_Static_assert(STREAM_TRANSPORT_TCP == 0 && STREAM_TRANSPORT_UDP == 1, "transports");
_Static_assert(StretchSource == 0 && StretchFill == 1 && Stretch4x3 == 2 && Stretch16x9 == 3, "stretch modes");
_Static_assert(FRAME_TYPE_KEY == 1 && FRAME_TYPE_AUDIO == 3, "frame types");
_Static_assert(NETSDK_DEFAULT_PORT == 15380, "control port");
_Static_assert(PLAYSDK_MIN_SAMPLE_RATE == 1000 && PLAYSDK_MAX_SAMPLE_RATE == 192000, "sample rates");
/* The headers and the build's project version are one number. */
_Static_assert(ZEVRIN_VERSION_MAJOR == ZEVRIN_PROJECT_VERSION_MAJOR &&
                   ZEVRIN_VERSION_MINOR == ZEVRIN_PROJECT_VERSION_MINOR &&
                   ZEVRIN_VERSION_PATCH == ZEVRIN_PROJECT_VERSION_PATCH,
               "version.h and the project version");
/* The packed version must order numerically: 1.2.3 above 1.1.9 shows that the minor number
   outranks the patch. */
_Static_assert(ZEVRIN_VERSION ==
                       ZEVRIN_MAKE_VERSION(ZEVRIN_VERSION_MAJOR, ZEVRIN_VERSION_MINOR, ZEVRIN_VERSION_PATCH) &&
                   ZEVRIN_MAKE_VERSION(1, 2, 3) > ZEVRIN_MAKE_VERSION(1, 1, 9),
               "comparable versions");

/* The helpers copy each half of a description field by field. */
static int ParamsFollowStreamInfo(void) {
    /* The values in order are hasVideo, width, height, videoCodec, sampleRate, audioWord,
       audioCodec, audioBits and channelMode; each field gets a distinct value, so a field copied
       from the wrong place fails the comparison. */
    const StreamInfo info = {
        1, 1920, 1080, NETSDK_VIDEO_CODEC_HEVC, 48000, 7, NETSDK_AUDIO_CODEC_AAC, 16, NETSDK_AUDIO_STEREO};
    const VideoParams video = zevrin_video_params(&info);
    const AudioParams audio = zevrin_audio_params(&info);
    return video.width == 1920 && video.height == 1080 && video.videoCodec == NETSDK_VIDEO_CODEC_HEVC &&
           audio.sampleRate == 48000 && audio.audioWord == 7 && audio.audioCodec == NETSDK_AUDIO_CODEC_AAC &&
           audio.audioBits == 16 && audio.channelMode == NETSDK_AUDIO_STEREO;
}

int main(int argc, char** argv) {
    /* A port where nothing listens: every command fails cleanly with -1. */
    const char* port = argc > 1 ? argv[1] : "1";
    NetLoginInfo login;
    VideoEncoderConfig video;
    NetSession* session;
    int rc;

    /* Starts are counted, so the Exit at the end balances this Init, and only after it does Exit
       return NETSDK_OK. */
    if (HDMI_NETSDK_Init() != 1) {
        return 1;
    }
    /* Zeroing first leaves the short address NUL-terminated within its 64-byte field. */
    memset(&login, 0, sizeof login);
    strcpy(login.address, "127.0.0.1");
    login.port = (int32_t)atoi(port);

    /* Login makes no connection, so it succeeds even with nothing listening on the port. */
    session = HDMI_NETSDK_Login(&login, NULL, NULL);
    if (session == NULL) {
        return 1;
    }
    memset(&video, 0, sizeof video);
    /* Against a closed port this prints -1, and width and height stay 0 from the memset, because a
       failed read leaves the record as it was. */
    rc = HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &video, 0, 1000);
    printf("GetConfig: %d (%dx%d)\n", rc, video.width, video.height);
    /* A NULL session is told apart from other failures: NETSDK_NO_SESSION, -2, not -1. */
    if (HDMI_NETSDK_GetConfig(NULL, NETSDK_CFG_GET_VIDEOENC, &video, 0, 1000) != NETSDK_NO_SESSION) {
        return 1;
    }
    /* Null arguments must come back as PLAYSDK_ERROR. */
    if (HDMI_PLAYSDK_WriteFrame(NULL, NULL) != PLAYSDK_ERROR) {
        return 1;
    }
    if (!ParamsFollowStreamInfo()) {
        return 1;
    }
    /* Logout comes before Exit; the exit status depends only on Exit returning NETSDK_OK. */
    HDMI_NETSDK_Logout(session);
    return HDMI_NETSDK_Exit() == NETSDK_OK ? 0 : 1;
}
