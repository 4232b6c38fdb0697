// Built-in still pictures shown while a TCP stream starts: one Annex B access
// unit per size and codec. The data lives in start_pictures_data.cpp, which
// scripts/generate_start_pictures.sh writes.
#pragma once

#include <cstdint>

namespace zevrin {

struct StartPicture {
    int32_t videoCodec;  // NETSDK_VIDEO_CODEC_HEVC or NETSDK_VIDEO_CODEC_H264
    int32_t width;
    int32_t height;
    const uint8_t* data;
    int32_t size;
};

inline constexpr int kStartPictureCount = 8;
extern const StartPicture kStartPictures[kStartPictureCount];

}  // namespace zevrin
