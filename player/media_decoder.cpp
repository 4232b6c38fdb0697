#include "player/media_decoder.h"

#include "player/media_decoder_record.h"

namespace zevrin {

void MediaDecoderDelete::operator()(MediaDecoder* decoder) const { delete decoder; }

// The pair owns what was stored into it; the worker has stopped by now.
DecoderPair::~DecoderPair() {
    const MediaDecoderPtr ownedVideo(video.exchange(nullptr));
    const MediaDecoderPtr ownedAudio(audio.exchange(nullptr));
}

}  // namespace zevrin
