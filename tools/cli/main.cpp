// zevrin-cli: a command-line client for network HDMI encoders, built on the
// public C API of libzevrin-netsdk.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#ifdef ZEVRIN_CLI_WITH_MUX
#include "library_log.h"
#endif

namespace zevrin::cli {
namespace {

// The order here is the order of the usage listing, and main matches a name exactly against these
// entries. record has one entry for each build, with or without ZEVRIN_CLI_WITH_MUX, while serve
// and push exist only in builds with relay or mux support, so anywhere else they count as an
// unknown command.
const Command kCommands[] = {
    {"info", "[--json]", "Show the device's identity, its inputs and both encoders.", RunInfo},
    {"get", "video|audio|videosrc|audiosrc|sysinfo [--json]",
     "Print one record of the device as key=value lines (or JSON).", RunGet},
    {"set", "video|audio KEY=VALUE...",
     "Change encoder settings: reads the current record, changes the named fields\n"
     "and writes the whole record back.\n"
     "  video keys: codec (0 H.264, 1 HEVC), width, height, framerate, bitrate,\n"
     "              rc, keygop, quality, profile\n"
     "  audio keys: enable (0/1), codec (0 mu-law, 1 A-law, 2 AAC), samples,\n"
     "              channel, bitwidth, bitrate\n"
     "Example: zevrin-cli set video width=1280 height=720 bitrate=2048",
     RunSet},
    {"actuator", "ID ORIENT ANGLE", "Move actuator ID in direction ORIENT by ANGLE.", RunActuator},
    {"reset", "", "Reset the device (SYSTEM_RESET): its settings go back to their defaults.", RunReset},
    {"upgrade", "FILE", "Upload FILE as firmware, with a progress bar, and show the device's verdict.", RunUpgrade},
    {"watch", "[--udp] [--seconds N]",
     "Receive the live stream (TCP unless --udp) and print its events and\n"
     "descriptions, and every second the frames, video bit rate, key frames,\n"
     "audio frames and losses (losses are counted over UDP). Runs N seconds,\n"
     "or until Ctrl-C.",
     RunWatch},
#ifdef ZEVRIN_CLI_WITH_MUX
    {"record", "OUT [--udp] [--seconds N]",
     "Record the live stream to OUT for N seconds, or until Ctrl-C (which closes\n"
     "the file properly). N counts what is recorded: the receiver's start\n"
     "pictures before it do not, and a stream that never comes ends the run 30 s\n"
     "after N. The name chooses the file:\n"
     "  OUT.mp4  fragmented MP4 with sound (a recording cut short by a crash\n"
     "           still plays)\n"
     "  OUT.mkv  Matroska with sound\n"
     "  OUT.mov  QuickTime with sound, fragmented like OUT.mp4\n"
     "  OUT.ts   MPEG-TS with sound\n"
     "  OUT.flv  FLV: H.264 video with AAC sound\n"
     "  OUT.h264, OUT.hevc, OUT.es  the video alone as an Annex B elementary\n"
     "           stream (named after the stream's codec, or .es for either)\n"
     "Any other name is refused.\n"
     "A file starts at a key frame; the receiver's start pictures are left out,\n"
     "and after a UDP loss the video resumes at the next intact key frame. A\n"
     "change of resolution, codec or audio format continues in OUT-2.mp4,\n"
     "OUT-3.mp4, ... G.711 sound stays G.711 in .mkv and .mov and is re-encoded\n"
     "to AAC for .mp4, .ts and .flv.",
     RunRecord},
#else
    {"record", "OUT [--udp] [--seconds N]",
     "Write the live video to OUT as an Annex B elementary stream (name it .h264\n"
     "or .hevc after the stream's codec); ffmpeg, ffplay and mpv play it. After a\n"
     "UDP loss, frames are left out up to the next intact key frame.",
     RunRecord},
#endif
#ifdef ZEVRIN_CLI_WITH_RELAY
    {"serve", "[--listen ADDR:PORT] [--path /PATH] [--udp] [--seconds N]",
     "Serve the live stream over RTSP to any number of players (ffplay, mpv,\n"
     "GStreamer, OBS, VLC with its RTSP module: not Debian's own vlc package,\n"
     "which has none), RTP over UDP or interleaved in TCP, from one connection to the\n"
     "device. Default rtsp://127.0.0.1:8554/live; --listen 0.0.0.0:8554 opens it\n"
     "to other machines, port 0 picks a free port. Video goes out as the device\n"
     "encodes it; AAC as it is; G.711 as PCMU/PCMA at 8000 Hz mono, other G.711\n"
     "re-encoded to AAC. A player that joins is shown the latest key frame at once,\n"
     "moves on from the next one and stays through reconnections to the device; a change of codec makes players\n"
     "reconnect. Runs N seconds, or until Ctrl-C.\n"
     "Example: ffplay rtsp://127.0.0.1:8554/live   (or: mpv rtsp://127.0.0.1:8554/live)",
     RunServe},
#endif
#ifdef ZEVRIN_CLI_WITH_MUX
    {"push", "URL [--udp] [--seconds N]",
     "Publish the live stream to a server:\n"
     "  rtmp://HOST[:PORT]/APP/KEY, rtmps://...  FLV: H.264 video, AAC sound\n"
     "  srt://HOST:PORT[?OPTIONS]                MPEG-TS: H.264 or HEVC, AAC\n"
     "G.711 sound is re-encoded to AAC (neither target carries it); HEVC cannot\n"
     "go to RTMP. When the server goes away, push connects again every second\n"
     "and resumes at the next key frame; the device is reconnected by the\n"
     "library. Runs N seconds, or until Ctrl-C.",
     RunPush},
#endif
};

// Goes to stdout when help was asked for and to stderr when no command was given.
void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: zevrin-cli [--device HOST[:PORT]] [--timeout MS] COMMAND [ARGS]\n"
                 "A client for network HDMI encoders (default device 127.0.0.1:15380).\n\nCommands:\n");
    // The names are padded to 9 columns, so "actuator" (8 characters) still lines its synopsis up
    // with the others.
    for (const Command& c : kCommands) std::fprintf(to, "  %-9s %s\n", c.name, c.synopsis);
    std::fprintf(to,
                 "\n'zevrin-cli COMMAND --help' explains a command.\n"
                 "Exit status: 0 done, 1 the device refused or could not be reached, 2 usage error.\n");
}

// The multi-line help text follows the usage line as it is; it always goes to stdout.
void PrintCommandHelp(const Command& c) {
    std::printf("usage: zevrin-cli [--device HOST[:PORT]] %s %s\n%s\n", c.name, c.synopsis, c.help);
}

}  // namespace
}  // namespace zevrin::cli

int main(int argc, char** argv) {
    using namespace zevrin::cli;
#ifdef ZEVRIN_CLI_WITH_MUX
    // Installed before any command runs, so FFmpeg's messages take this route from its first use.
    RouteLibraryLog();
#endif
    CommandContext context;
    const Command* command = nullptr;
    bool help = false;
    // --device and --timeout are recognised at any position, even after the command, so
    // "zevrin-cli info --device HOST" sets the device and does not pass the pair to info.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device" || arg == "--timeout") {
            // The value is the next argument, whatever it is, so "--device --help" takes "--help"
            // as an address and fails to parse it.
            if (i + 1 >= argc) return UsageError("missing value after " + arg);
            const std::string value = argv[++i];
            if (arg == "--device") {
                if (!ParseDeviceAddress(value, context.global)) return UsageError("bad device address '" + value + "'");
            } else {
                long long ms = 0;
                // The time-out may be 1 ms up to 600000 ms (10 minutes); anything else is a usage
                // error.
                if (!ParseInt(value, 1, 600000, ms)) return UsageError("bad time-out '" + value + "'");
                context.global.timeoutMs = static_cast<int>(ms);
            }
        } else if (arg == "--help" || arg == "-h") {
            // --help or -h counts anywhere, but the bare word "help" counts only before a command;
            // after one it becomes an argument of that command.
            help = true;
        } else if (command == nullptr && arg == "help") {
            help = true;
        } else if (command == nullptr && !arg.empty() && arg[0] != '-') {
            // The loop runs over every entry; a name that matches none ends the run as a usage
            // error.
            for (const Command& c : kCommands) {
                if (arg == c.name) command = &c;
            }
            if (command == nullptr) return UsageError("unknown command '" + arg + "'");
        } else if (command != nullptr) {
            context.args.push_back(arg);
        } else {
            // A dashed argument other than the global options, placed before the command, is
            // rejected here.
            return UsageError("unknown option '" + arg + "'");
        }
    }
    // Help wins over running: "zevrin-cli record --help" prints record's help even without OUT,
    // and the command named after --help is still found because the loop goes on.
    if (help) {
        if (command) {
            PrintCommandHelp(*command);
        } else {
            PrintUsage(stdout);
        }
        return kExitOk;
    }
    // With no command and no help request, the usage goes to stderr with the usage exit status.
    if (command == nullptr) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    // Any std::exception leaving a command is turned into a device error prefixed "internal error:
    // ".
    try {
        return command->run(context);
    } catch (const std::exception& e) {
        return DeviceError(std::string("internal error: ") + e.what());
    }
}
