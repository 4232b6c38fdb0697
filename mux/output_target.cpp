/*
 * Maps an output location to a libavformat muxer: URLs by their scheme prefix, file paths by their
 * extension, both compared in lower case. Parse fills an OutputTarget, and nameOf derives numbered
 * names for later file outputs.
 */
#include "mux/output_target.h"

#include <algorithm>
#include <cctype>

namespace zevrin {
namespace {

struct Mapping {
    const char* suffix;  // extension or scheme
    const char* format;
    const char* name;
};

constexpr Mapping kExtensions[] = {{".mp4", "mp4", "MP4"},
                                   {".mkv", "matroska", "Matroska"},
                                   {".mov", "mov", "QuickTime"},
                                   {".ts", "mpegts", "MPEG-TS"},
                                   {".flv", "flv", "FLV"}};
constexpr Mapping kSchemes[] = {
    {"rtmp://", "flv", "FLV (RTMP)"}, {"rtmps://", "flv", "FLV (RTMP)"}, {"srt://", "mpegts", "MPEG-TS (SRT)"}};

// Goes through unsigned char so bytes above 127 are valid input for tolower.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const Mapping* ExtensionFormat(const std::string& path) {
    const std::string lower = Lower(path);
    for (const Mapping& m : kExtensions) {
        if (EndsWith(lower, m.suffix)) return &m;
    }
    return nullptr;
}

}  // namespace

bool IsContainerFileName(const std::string& path) { return ExtensionFormat(path) != nullptr; }

bool IsElementaryStreamFileName(const std::string& path) {
    const std::string lower = Lower(path);
    // The size check requires a name before the suffix, so a bare ".es" does not count.
    for (const char* suffix : {".h264", ".264", ".avc", ".hevc", ".h265", ".265", ".es"}) {
        if (lower.size() > std::string(suffix).size() && EndsWith(lower, suffix)) return true;
    }
    return false;
}

std::optional<OutputTarget> OutputTarget::Parse(const std::string& location, std::string& error) {
    OutputTarget t;
    t.location = location;
    const std::string lower = Lower(location);
    // Anything containing "://" is treated as a URL; an unknown scheme fails rather than falling
    // back to an extension.
    if (lower.find("://") != std::string::npos) {
        for (const Mapping& m : kSchemes) {
            if (lower.rfind(m.suffix, 0) == 0 && lower.size() > std::string(m.suffix).size()) {
                t.format = m.format;
                t.containerName = m.name;
                t.network = true;
                return t;
            }
        }
        error = "unsupported URL '" + location + "' (rtmp://, rtmps:// or srt://)";
        return std::nullopt;
    }
    const Mapping* file = ExtensionFormat(location);
    if (file == nullptr) {
        error = "unsupported file name '" + location + "' (.mp4, .mkv, .mov, .ts or .flv)";
        return std::nullopt;
    }
    t.format = file->format;
    t.containerName = file->name;
    return t;
}

std::string OutputTarget::nameOf(int n) const {
    if (network || n <= 1) return location;
    // Splits at the last dot, so "out/rec.mp4" with n = 3 gives "out/rec-3.mp4". Parse only
    // accepts file names ending in a known extension, so such a name has a dot.
    const size_t dot = location.rfind('.');
    return location.substr(0, dot) + "-" + std::to_string(n) + location.substr(dot);
}

}  // namespace zevrin
