/* The records of both interfaces as a 32-bit Windows program sees them:
 * 32-bit integers, fixed text fields, 4-byte pointers, no padding. The
 * assertions fail the build when a header change moves a field; the program
 * then only prints the layout it was built with. */
#include <stddef.h>
#include <stdio.h>

#include "zevrin/netsdk.h"
#include "zevrin/playsdk.h"

_Static_assert(sizeof(void*) == 4, "built for a 32-bit target");

#define FIELD_AT(record, field, offset) \
    _Static_assert(offsetof(record, field) == (offset), #record "." #field " at " #offset)

_Static_assert(sizeof(NetLoginInfo) == 68, "NetLoginInfo");
FIELD_AT(NetLoginInfo, port, 64);
_Static_assert(sizeof(VideoSourceInfo) == 16, "VideoSourceInfo");
FIELD_AT(VideoSourceInfo, scan, 12);
_Static_assert(sizeof(VideoEncoderConfig) == 36, "VideoEncoderConfig");
FIELD_AT(VideoEncoderConfig, bitrate, 16);
FIELD_AT(VideoEncoderConfig, profile, 32);
_Static_assert(sizeof(SystemInfo) == 128, "SystemInfo");
FIELD_AT(SystemInfo, hardver, 32);
FIELD_AT(SystemInfo, serial, 64);
FIELD_AT(SystemInfo, model, 96);
_Static_assert(sizeof(AudioSourceInfo) == 8, "AudioSourceInfo");
_Static_assert(sizeof(AudioEncoderConfig) == 24, "AudioEncoderConfig");
FIELD_AT(AudioEncoderConfig, bitrate, 20);
_Static_assert(sizeof(ActuatorMoveParams) == 12, "ActuatorMoveParams");
_Static_assert(sizeof(StreamInfo) == 36, "StreamInfo");
FIELD_AT(StreamInfo, videoCodec, 12);
FIELD_AT(StreamInfo, channelMode, 32);
_Static_assert(sizeof(FrameInfo) == 20, "FrameInfo");
FIELD_AT(FrameInfo, timestampLow, 8);
FIELD_AT(FrameInfo, timestampHigh, 12);
FIELD_AT(FrameInfo, data, 16);
_Static_assert(sizeof(PlayRequest) == 20, "PlayRequest");
FIELD_AT(PlayRequest, onStreamInfo, 4);
FIELD_AT(PlayRequest, onFrame, 8);
FIELD_AT(PlayRequest, onClosed, 12);
FIELD_AT(PlayRequest, userData, 16);
_Static_assert(sizeof(VideoParams) == 12, "VideoParams");
_Static_assert(sizeof(AudioParams) == 20, "AudioParams");
FIELD_AT(AudioParams, channelMode, 16);

int main(void) {
    printf("FrameInfo %u bytes, data at %u; PlayRequest %u bytes, userData at %u\n", (unsigned)sizeof(FrameInfo),
           (unsigned)offsetof(FrameInfo, data), (unsigned)sizeof(PlayRequest),
           (unsigned)offsetof(PlayRequest, userData));
    return 0;
}
