// Where a muxer writes: a file whose container follows its name, or a
// server URL whose scheme decides the container.
#pragma once

#include <optional>
#include <string>

namespace zevrin {

struct OutputTarget {
    std::string location;       // as given
    std::string format;         // libavformat muxer name
    std::string containerName;  // for messages: "MP4", "Matroska", "FLV (RTMP)", ...
    bool network = false;       // a server: reconnected after failures, reused after a format change

    // .mp4 (fragmented MP4), .mkv (Matroska), .mov (fragmented QuickTime),
    // .ts (MPEG-TS), .flv (FLV); rtmp:// and
    // rtmps:// (FLV), srt:// (MPEG-TS). Nothing, with `error` set, otherwise.
    static std::optional<OutputTarget> Parse(const std::string& location, std::string& error);

    // The name of output number `n` (1-based): the location itself first;
    // for files then name-2.mp4, name-3.mp4, ...
    std::string nameOf(int n) const;
};

// Whether the file name asks for a container (.mp4, .mkv, .mov, .ts, .flv).
bool IsContainerFileName(const std::string& path);
// Whether it names an Annex B elementary stream: .h264, .264, .avc, .hevc,
// .h265, .265, or .es for either codec.
bool IsElementaryStreamFileName(const std::string& path);

}  // namespace zevrin
