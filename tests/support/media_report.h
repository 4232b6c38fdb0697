// What a media file (or stream URL) holds, read with libavformat and every
// packet decoded with libavcodec: the tests' independent check of what the
// muxer and the relay produce.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zevrin::test {

struct TrackReport {
    std::string type;   // "video" or "audio"
    std::string codec;  // FFmpeg's codec name: h264, hevc, aac, pcm_mulaw, ...
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t packets = 0;
    int64_t keyPackets = 0;
    bool isDefault = false;              // the container marks it a default track
    int64_t decoded = 0;                 // pictures or audio frames
    int64_t decodeErrors = 0;            // packets or frames the decoder refused or flagged
    double firstSeconds = -1;            // first packet's time
    double endSeconds = 0;               // last packet's time plus its duration
    std::set<std::string> pictureSizes;  // "WxH" of decoded pictures
    double seconds() const { return endSeconds - firstSeconds; }
};

struct MediaReport {
    bool opened = false;
    std::string error;
    std::string container;        // libavformat's demuxer name
    double containerSeconds = 0;  // the duration the container states (0 when none)
    std::vector<TrackReport> tracks;
    std::vector<std::string> complaints;  // error messages FFmpeg logged

    const TrackReport* video() const { return find("video"); }
    const TrackReport* audio() const { return find("audio"); }
    const TrackReport* find(const std::string& type) const;
    std::string summary() const;  // for failure messages
};

// Reads `url` to its end (or for `maxSeconds` of stream time when > 0),
// decoding every packet. `options` are libavformat input options
// (rtsp_transport=tcp, ...).
MediaReport InspectMedia(const std::string& url, const std::map<std::string, std::string>& options = {},
                         double maxSeconds = 0);

// Whether the fragmented MP4 at `path` was closed properly: its last 16
// bytes are the 'mfro' box that ends the fragment index written at the close.
bool EndsWithFragmentIndex(const std::string& path);

}  // namespace zevrin::test
