// One encoding step shared by the device's video and audio encoders.
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zevrin::device {

// Sends `frame` to the encoder and hands every packet it yields to `take`.
// False, with `error` naming `what` (e.g. "audio"), when the encoder refuses
// the frame or fails.
bool EncodeAndDrain(AVCodecContext* context, const AVFrame* frame, AVPacket* packet,
                    const std::function<void(const AVPacket&)>& take, const char* what, std::string& error);

}  // namespace zevrin::device
