// Video (H.264, HEVC) and audio (AAC, G.711) decoders over FFmpeg, software
// and single-threaded. Decoding runs on the player's decode worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "player/decoded_media.h"
#include "player/stored_frame.h"

namespace zevrin {

using PictureSink = int (*)(const DecodedPicture* picture, void* userData);
using AudioBlockSink = int (*)(const DecodedAudio* audio, void* userData);

struct MediaDecoder;  // defined in media_decoder_record.h
struct MediaDecoderDelete {
    void operator()(MediaDecoder* decoder) const;
};
using MediaDecoderPtr = std::unique_ptr<MediaDecoder, MediaDecoderDelete>;

// The player's two decoders, owned by the pair; each null until its half is
// opened. A decoder becomes visible to the worker only when stored here (the
// last creation step); atomic, because the audio half may be stored while the
// worker already runs.
struct DecoderPair {
    DecoderPair() = default;
    ~DecoderPair();  // destroys both decoders
    DecoderPair(const DecoderPair&) = delete;
    DecoderPair& operator=(const DecoderPair&) = delete;

    std::atomic<MediaDecoder*> video = nullptr;
    std::atomic<MediaDecoder*> audio = nullptr;
};

// 1 when created and stored in pair.video; 0 otherwise (also when one exists).
// codec: 1 HEVC, any other value H.264.
int CreateVideoDecoder(DecoderPair* pair, int32_t codec, int32_t width, int32_t height, PictureSink sink,
                       void* sinkUserData);

// 0 without a video decoder or frame; 1 otherwise, whether or not a picture
// came out. Every picture the frame yields goes to the sink. A frame whose
// parameter sets declare a picture above kMaxPictureSide / kMaxPicturePixels
// is refused, and so is every frame after it until a key frame within the
// bound.
int DecodeVideoFrame(DecoderPair* pair, const StoredFrame* frame);

// 1 when created and stored in pair.audio; 0 otherwise.
// codec: 2 AAC, 1 A-law, any other value mu-law; channelMode 0 mono, else stereo.
int CreateAudioDecoder(DecoderPair* pair, int32_t codec, int32_t sampleRate, int32_t channelMode, AudioBlockSink sink,
                       void* sinkUserData);

// 0 without an audio decoder or frame, or when decoding or conversion fails; 1 otherwise.
int DecodeAudioFrame(DecoderPair* pair, const StoredFrame* frame);

}  // namespace zevrin
