/*
 * From a stream description to a player's parameters: the two halves of a
 * StreamInfo (libzevrin-netsdk) as the VideoParams and AudioParams that
 * HDMI_PLAYSDK_OpenPlayer (libzevrin-playsdk) takes. Header only.
 *
 *     VideoParams video = zevrin_video_params(info);
 *     AudioParams audio = zevrin_audio_params(info);
 *     player = HDMI_PLAYSDK_OpenPlayer(window, info->hasVideo ? &video : NULL,
 *                                      &audio);
 */
#ifndef ZEVRIN_STREAM_PARAMS_H
#define ZEVRIN_STREAM_PARAMS_H

#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The video half of a stream description. */
static inline VideoParams zevrin_video_params(const StreamInfo* info) {
    VideoParams video;
    video.width = info->width;
    video.height = info->height;
    video.videoCodec = info->videoCodec;
    return video;
}

/** The audio half of a stream description. */
static inline AudioParams zevrin_audio_params(const StreamInfo* info) {
    AudioParams audio;
    audio.sampleRate = info->sampleRate;
    audio.audioWord = info->audioWord;
    audio.audioCodec = info->audioCodec;
    audio.audioBits = info->audioBits;
    audio.channelMode = info->channelMode;
    return audio;
}

#ifdef __cplusplus
}
#endif

#endif /* ZEVRIN_STREAM_PARAMS_H */
