// Decodes a run of video frames (a key frame and the frames after it) with
// FFmpeg and returns the last picture at its own size, as RGB.
#pragma once

#include "video_since_key_frame.h"

#include <QImage>

// A null image when the run is empty or nothing in it decodes.
QImage DecodeLatestPicture(const VideoRun& run);
