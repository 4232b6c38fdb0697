// One libavformat output, a file or a network connection, with a video and
// an audio track. Used from one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ffmpeg_format_owners.h"
#include "mux/media_packet.h"
#include "mux/stream_format.h"

namespace zevrin {

struct TrackSetup {
    bool hasVideo = false;
    VideoCodec videoCodec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> videoConfig;  // parameter sets, Annex B
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    std::vector<uint8_t> audioConfig;  // AudioSpecificConfig for AAC
};

class ContainerOutput {
public:
    ContainerOutput() = default;
    ~ContainerOutput();  // an output still open is abandoned
    ContainerOutput(const ContainerOutput&) = delete;
    ContainerOutput& operator=(const ContainerOutput&) = delete;

    // Whether `format` (a libavformat short name) can carry `codec`: asked
    // of libavformat, and for audio tried by writing a few frames into memory
    // and reading them back.
    static bool CanCarry(const std::string& format, AVCodecID codec, int sampleRate = 0, int channels = 0);
    static AVCodecID CodecId(VideoCodec codec);

    // Opens `url` and writes the header. Network calls give up after
    // `timeout`, or as soon as `cancel` answers true.
    bool open(const std::string& url, const std::string& format, const TrackSetup& tracks,
              std::chrono::milliseconds timeout, std::function<bool()> cancel, std::string& error);
    bool isOpen() const { return context_ != nullptr; }

    // Writes one frame (Annex B video, raw AAC or G.711 audio) at `ptsUs`
    // on the output's own timeline (0 = its first frame). Timestamps that
    // do not move forward are nudged forward.
    bool write(MediaKind kind, const uint8_t* data, size_t size, int64_t ptsUs, bool key, int64_t durationUs,
               std::string& error);
    // Writes the trailer and closes.
    bool close(std::string& error);
    // Closes without a trailer (after a failure).
    void abandon();

    // Bytes written to every output opened so far.
    uint64_t bytesWritten() const;

private:
    static int OnInterrupt(void* self);
    void arm();
    void countBytes();  // adds what the open output wrote to closedBytes_

    AvOutputPtr context_;  // its I/O is closed by close() or abandon()
    AvPacketPtr packet_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int64_t lastDts_[2] = {INT64_MIN, INT64_MIN};
    std::chrono::milliseconds timeout_{0};
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> cancel_;
    bool srt_ = false;
    uint64_t closedBytes_ = 0;
};

}  // namespace zevrin
