/*
 * Turns zevrin-device's command line into DeviceOptions using CLI11. Each option either writes its
 * field directly or, through a callback, converts text such as ADDR:PORT, WxH or an audio name
 * into several fields. Validators and transforms run before the callbacks, so a callback only sees
 * text its check accepted. Options left out keep the defaults DeviceOptions and DeviceSettings
 * start with, and the caller reads exitNow to learn whether to run or exit with the returned code.
 */
#include "device_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

namespace zevrin::device {
namespace {

// Whole numbers are decimal: CLI11 alone would read "010" as octal.
const CLI::Validator kDecimal(
    [](std::string& text) -> std::string {
        // Only plain digits pass, so signs, blanks and prefixes are refused; leading zeros are
        // stripped next.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return "not a whole number";
        // At most size-1 characters go, so an all-zero text keeps one digit: "010" loses one
        // character and becomes "10", and "000" loses two and becomes "0".
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return {};
    },
    "");

// ADDR:PORT with a port of 0..65535 (0 picks a free port).
const CLI::Validator kAddressAndPort(
    [](std::string& text) -> std::string {
        // The last colon splits address from port, so only the final field is taken as the port.
        const size_t colon = text.rfind(':');
        const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
        // colon > 0 requires a non-empty address. Allowing at most five digits keeps stoi from
        // overflowing before the 65535 test, so "0" and "65535" pass while "65536" and "123456"
        // fail.
        const bool good = colon != std::string::npos && colon > 0 && !port.empty() && port.size() <= 5 &&
                          port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
        return good ? "" : "not ADDR:PORT with a port of 0..65535";
    },
    "");

// WxH, even, 16x16 to 4096x2304.
bool ParseSize(const std::string& text, int& width, int& height) {
    // Reads a number, one separator character and a number. "1280x720" yields 1280, 'x', 720 and
    // passes; "1281x720" fails the evenness test.
    char x = 0;
    return std::sscanf(text.c_str(), "%d%c%d", &width, &x, &height) == 3 && (x == 'x' || x == 'X') && width >= 16 &&
           height >= 16 && width <= 4096 && height <= 2304 && width % 2 == 0 && height % 2 == 0;
}

const CLI::Validator kVideoSize(
    [](std::string& text) -> std::string {
        int width = 0, height = 0;
        return ParseSize(text, width, height) ? "" : "not an even WxH from 16x16 to 4096x2304";
    },
    "");

// Maps an --audio name onto the audio settings. "off" only clears enable, and "aac" sets enable
// and codec 2 but keeps the rate, channels and bit rate already there.
void SetAudio(const std::string& name, AudioSettings& audio) {
    if (name == "off") {
        audio.enable = 0;
    } else if (name == "aac") {
        audio.enable = 1, audio.codec = 2;
    } else {  // G.711: 8000 Hz mono at 64 kbit/s
        // Only "alaw" and "mulaw" reach here, since IsMember allows no other name; A-law becomes
        // codec 1 and mu-law codec 0.
        audio.enable = 1, audio.codec = name == "alaw" ? 1 : 0, audio.samples = 8000, audio.channel = 1;
        audio.bitrate = 64;
    }
}

}  // namespace

int ParseDeviceOptions(int argc, char** argv, DeviceOptions& options, bool& exitNow) {
    // Starts true so both early returns, help and parse error, tell the caller to exit; it turns
    // false only after a clean parse.
    exitNow = true;
    CLI::App app("A virtual network HDMI encoder speaking the \"HDMI/1.0\" protocol.", "zevrin-device");
    app.footer("The first line on stdout is \"zevrin-device listening on ADDR:PORT\"; logs go to stderr.");
    // A repeated option keeps its last value, so --fps 30 --fps 60 gives 60.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    VideoSettings& video = options.initial.video;
    FaultOptions& faults = options.faults;

    app.add_option_function<std::string>(
           "--listen",
           [&](const std::string& text) {
               // kAddressAndPort has already guaranteed a colon followed by a decimal port of at
               // most 65535, so rfind finds it and atoi reads those digits.
               const size_t colon = text.rfind(':');
               options.listenAddress = text.substr(0, colon);
               options.listenPort = std::atoi(text.c_str() + colon + 1);
           },
           "control address (default 127.0.0.1:15380; port 0 picks a free port)")
        ->type_name("ADDR:PORT")
        ->check(kAddressAndPort);
    // Only "us" sets microseconds; "ms" leaves the flag false.
    app.add_option_function<std::string>(
           "--timestamp-unit", [&](const std::string& unit) { options.timestampMicroseconds = unit == "us"; },
           "unit of the stream timestamps (default ms)")
        ->type_name("ms|us")
        ->check(CLI::IsMember({"ms", "us"}).description(""));
    app.add_option("--source", options.sourceFile, "stream the H.264/HEVC video (and AAC/G.711 audio) of FILE, looping")
        ->type_name("FILE");
    // ParseSize's result is not needed here, because kVideoSize already parsed and accepted the
    // same text.
    app.add_option_function<std::string>(
           "--video", [&](const std::string& size) { ParseSize(size, video.width, video.height); },
           "initial encoded size (default 1920x1080)")
        ->type_name("WxH")
        ->check(kVideoSize);
    // kDecimal runs as a transform ahead of the Range check, so "030" reaches the check as "30".
    app.add_option("--fps", video.framerate, "initial frame rate, 1..120 (default 25)")
        ->type_name("N")
        ->transform(kDecimal)
        ->check(CLI::Range(1, 120).description(""));
    app.add_option("--bitrate", video.bitrate, "initial video bit rate, 16..200000 (default 4096)")
        ->type_name("KBITS")
        ->transform(kDecimal)
        ->check(CLI::Range(16, 200000).description(""));
    app.add_option("--keygop", video.keygop, "initial key-frame interval, 1..1000 (default 50)")
        ->type_name("N")
        ->transform(kDecimal)
        ->check(CLI::Range(1, 1000).description(""));
    // h264 maps to 0 and hevc to 1, the codec numbers VideoSettings uses.
    app.add_option_function<std::string>(
           "--codec", [&](const std::string& codec) { video.codec = codec == "hevc" ? 1 : 0; },
           "initial video codec (default h264)")
        ->type_name("h264|hevc")
        ->check(CLI::IsMember({"h264", "hevc"}).description(""));
    app.add_option_function<std::string>(
           "--audio", [&](const std::string& name) { SetAudio(name, options.initial.audio); },
           "initial audio (default aac)")
        ->type_name("aac|alaw|mulaw|off")
        ->check(CLI::IsMember({"aac", "alaw", "mulaw", "off"}).description(""));
    app.add_option("--clock", options.clockFile,
                   "pixel clock for latency measurement (live picture only): each picture's number as a row of 32 "
                   "black/white blocks across its top (16 bits, then the same inverted), and a line \"NUMBER "
                   "MICROS\" (CLOCK_REALTIME when it was sent) appended to FILE per picture")
        ->type_name("FILE");

    // Groups the options below under their own heading in --help.
    const std::string kFaults = "Faults, for tests";
    app.add_option("--udp-loss", faults.udpLossPercent, "do not send this share of UDP packets, 0..100")
        ->type_name("PERCENT")
        ->check(CLI::Range(0.0, 100.0).description(""))
        ->group(kFaults);
    // Starts at 0.01 because 0 already means never close, which is what leaving the option out
    // gives.
    app.add_option("--close-after", faults.closeAfterSeconds, "close every stream this long after PLAY (from 0.01)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, 1e6).description(""))
        ->group(kFaults);
    app.add_flag("--refuse-play", faults.refusePlay, "refuse every PLAY request")->group(kFaults);
    app.add_flag("--silent-after-reply", faults.silentAfterReply, "accept PLAY, then send nothing")->group(kFaults);
    app.add_flag("--garbage", faults.garbage, "send noise bytes between stream packets")->group(kFaults);
    app.add_option("--reply-delay", faults.replyDelayMs, "wait this long before every reply, up to 600000")
        ->type_name("MS")
        ->transform(kDecimal)
        ->check(CLI::Range(0, 600000).description(""))
        ->group(kFaults);

    // CLI11 signals --help by throwing CallForHelp: help goes to stdout with code 0. Any other
    // parse error prints its message and the help to stderr with code 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zevrin-device: %s\n%s", e.what(), app.help().c_str());
        return 2;
    }
    exitNow = false;
    return 0;
}

}  // namespace zevrin::device
