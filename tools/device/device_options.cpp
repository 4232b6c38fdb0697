#include "device_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zevrin::device {
namespace {

constexpr const char* kUsage =
    "usage: zevrin-device [options]\n"
    "A virtual network HDMI encoder speaking the \"HDMI/1.0\" protocol.\n"
    "\n"
    "  --listen ADDR:PORT       control address (default 127.0.0.1:15380; port 0 picks a free port)\n"
    "  --timestamp-unit ms|us   unit of the stream timestamps (default ms)\n"
    "  --source FILE            stream the H.264/HEVC video (and AAC/G.711 audio) of FILE, looping\n"
    "  --video WxH              initial encoded size (default 1920x1080)\n"
    "  --fps N                  initial frame rate (default 25)\n"
    "  --bitrate KBITS          initial video bit rate (default 4096)\n"
    "  --keygop N               initial key-frame interval (default 50)\n"
    "  --codec h264|hevc        initial video codec (default h264)\n"
    "  --audio aac|alaw|mulaw|off  initial audio (default aac)\n"
    "Faults, for tests:\n"
    "  --udp-loss PERCENT       do not send this share of UDP packets\n"
    "  --close-after SECONDS    close every stream this long after PLAY\n"
    "  --refuse-play            refuse every PLAY request\n"
    "  --silent-after-reply     accept PLAY, then send nothing\n"
    "  --garbage                send noise bytes between stream packets\n"
    "  --reply-delay MS         wait this long before every reply\n"
    "\n"
    "The first line on stdout is \"zevrin-device listening on ADDR:PORT\"; logs go to stderr.\n";

bool ToDouble(const char* text, double min, double max, double& out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

bool ToInt(const char* text, int min, int max, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zevrin-device: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int ParseDeviceOptions(int argc, char** argv, DeviceOptions& options, bool& exitNow) {
    exitNow = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        bool flag = arg == "--refuse-play" || arg == "--silent-after-reply" || arg == "--garbage" ||
                    arg == "--help" || arg == "-h";
        if (!flag && !value(v)) {
            exitNow = true;
            return UsageError("missing value after " + std::string(arg));
        }
        bool good = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            exitNow = true;
            return 0;
        } else if (arg == "--listen") {
            std::string text = v;
            size_t colon = text.rfind(':');
            int port = 0;
            good = colon != std::string::npos && colon > 0 && ToInt(text.c_str() + colon + 1, 0, 65535, port);
            if (good) {
                options.listenAddress = text.substr(0, colon);
                options.listenPort = port;
            }
        } else if (arg == "--timestamp-unit") {
            good = std::strcmp(v, "ms") == 0 || std::strcmp(v, "us") == 0;
            options.timestampMicroseconds = std::strcmp(v, "us") == 0;
        } else if (arg == "--source") {
            options.sourceFile = v;
        } else if (arg == "--video") {
            int w = 0, h = 0;
            char x = 0;
            good = std::sscanf(v, "%d%c%d", &w, &x, &h) == 3 && (x == 'x' || x == 'X') && w >= 16 && h >= 16 &&
                   w <= 4096 && h <= 2304 && w % 2 == 0 && h % 2 == 0;
            options.initial.video.width = w;
            options.initial.video.height = h;
        } else if (arg == "--fps") {
            good = ToInt(v, 1, 120, options.initial.video.framerate);
        } else if (arg == "--bitrate") {
            good = ToInt(v, 16, 200000, options.initial.video.bitrate);
        } else if (arg == "--keygop") {
            good = ToInt(v, 1, 1000, options.initial.video.keygop);
        } else if (arg == "--codec") {
            good = std::strcmp(v, "h264") == 0 || std::strcmp(v, "hevc") == 0;
            options.initial.video.codec = std::strcmp(v, "hevc") == 0 ? 1 : 0;
        } else if (arg == "--audio") {
            std::string_view a = v;
            auto& audio = options.initial.audio;
            if (a == "aac") {
                audio.enable = 1, audio.codec = 2;
            } else if (a == "alaw") {
                audio.enable = 1, audio.codec = 1, audio.samples = 8000, audio.channel = 1, audio.bitrate = 64;
            } else if (a == "mulaw") {
                audio.enable = 1, audio.codec = 0, audio.samples = 8000, audio.channel = 1, audio.bitrate = 64;
            } else if (a == "off") {
                audio.enable = 0;
            } else {
                good = false;
            }
        } else if (arg == "--udp-loss") {
            good = ToDouble(v, 0, 100, options.faults.udpLossPercent);
        } else if (arg == "--close-after") {
            good = ToDouble(v, 0.01, 1e6, options.faults.closeAfterSeconds);
        } else if (arg == "--refuse-play") {
            options.faults.refusePlay = true;
        } else if (arg == "--silent-after-reply") {
            options.faults.silentAfterReply = true;
        } else if (arg == "--garbage") {
            options.faults.garbage = true;
        } else if (arg == "--reply-delay") {
            good = ToInt(v, 0, 600000, options.faults.replyDelayMs);
        } else {
            exitNow = true;
            return UsageError("unknown option " + std::string(arg));
        }
        if (!good) {
            exitNow = true;
            return UsageError("bad value for " + std::string(arg) + ": " + v);
        }
    }
    return 0;
}

}  // namespace zevrin::device
