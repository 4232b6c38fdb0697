/*
 * Turns an FFmpeg error code into FFmpeg's own message text.
 */
#include "mux/ffmpeg_owners.h"

namespace zevrin {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace zevrin
