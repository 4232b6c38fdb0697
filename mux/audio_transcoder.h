// G.711 to AAC with FFmpeg's own encoder, for containers and servers that
// cannot carry G.711.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ffmpeg_format_owners.h"
#include "mux/stream_format.h"

namespace zevrin {

class AudioTranscoder {
public:
    struct Packet {
        int64_t ptsUs = 0;
        std::vector<uint8_t> data;  // one raw AAC frame (no ADTS header)
    };

    // Null with `error` set when the rate or the codecs are not available.
    static std::unique_ptr<AudioTranscoder> Create(AudioCodec from, int sampleRate, int channels, std::string& error);

    // The AAC stream's AudioSpecificConfig.
    const std::vector<uint8_t>& config() const { return config_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // Decodes one G.711 frame stamped `ptsUs` and appends every AAC frame it
    // completes. A jump in the timestamps closes the current AAC frame with
    // silence and starts the next at the new time.
    bool push(const uint8_t* data, size_t size, int64_t ptsUs, std::vector<Packet>& out, std::string& error);
    // Encodes the samples still waiting and drains the encoder.
    bool flush(std::vector<Packet>& out, std::string& error);

private:
    AudioTranscoder() = default;
    bool encodeFrames(bool all, std::vector<Packet>& out, std::string& error);
    bool receive(std::vector<Packet>& out, std::string& error);

    int sampleRate_ = 0;
    int channels_ = 0;
    std::vector<uint8_t> config_;
    AvCodecContextPtr decoder_;
    AvCodecContextPtr encoder_;
    AvFramePtr decoded_;
    AvFramePtr input_;
    AvPacketPtr packet_;
    AvAudioFifoPtr fifo_;
    bool started_ = false;
    int64_t nextPts_ = 0;  // of the first sample in the fifo, in samples
};

}  // namespace zevrin
