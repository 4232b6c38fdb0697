// libFuzzer target for the player: hostile frames through
// HDMI_PLAYSDK_WriteFrame into players opened once per process (video and
// sound at odd rates, H.264 and HEVC, AAC and G.711), decoded and drawn into
// an X window by the decode worker's own code. So that each input is played
// to its end before the next, without two thread hand-offs per input, the
// players' worker threads are stopped after the open and the worker's round
// (DecodeWhatIsWritten) runs on the fuzzing thread. Under ASan and UBSan any
// overrun, leak or undefined behaviour in the player is a finding, and so is
// a message FFmpeg would print through a context whose level the player sets
// (its decoders', scalers' and resamplers', and the picture size checks
// behind them). FFmpeg also logs a few messages through a decoder's private
// context or none at all, which no setting quiets; each such message is
// listed once on stderr, as "FFmpeg prints (not quietable)".
//
// Input: byte 0 picks the player; bit 7 of byte 1 also has a player opened
// with the sample rate in bytes 2..5 (refused at once when outside the
// playable range, which is the only case tried). Then records: a type byte
// (low two bits: 0 key frame, 1 other video frame, 2 audio frame, 3 the
// type is the byte itself shifted right by two, minus 32), a 16-bit length
// (little-endian) and that many payload bytes, fewer when the input ends
// (a truncated frame).
//
// An X display is needed: DISPLAY, or an Xvfb this target starts itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/audio_output.h"
#include "player/player_object.h"
#include "zevrin/playsdk.h"

extern "C" {
#include <libavutil/log.h>
}

extern char** environ;

namespace {

struct PlayerSetup {
    VideoParams video;
    AudioParams audio;
};

// Odd rates, both codecs of each kind, sizes at open that the stream will not keep.
constexpr PlayerSetup kSetups[] = {
    {{176, 144, 0}, {7350, 0, 2, 16, 0}},     // H.264, AAC at 7350 Hz mono
    {{176, 144, 1}, {1000, 0, 1, 16, 1}},     // HEVC, A-law at 1000 Hz stereo
    {{1, 1, 0}, {192000, 0, 0, 16, 3}},       // H.264, mu-law at 192 kHz, channel mode 3
    {{4096, 2160, 1}, {48000, 0, 2, 16, 1}},  // HEVC, AAC at 48 kHz stereo
};

// A player whose frames this thread decodes: the worker's place and copy.
struct FuzzedPlayer {
    PlayerHandle handle;
    zevrin::FrameCursor cursor;
    std::vector<uint8_t> payload;
};

pid_t ownServer = -1;
xcb_connection_t* connection = nullptr;
std::vector<FuzzedPlayer> players;

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "zevrin_fuzz_player: %s\n", why);
    if (ownServer > 0) kill(ownServer, SIGTERM);  // no X server left behind
    std::abort();
}

bool ServerAnswers() {
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    return ok;
}

// An Xvfb of our own when DISPLAY gives none, on the first free display
// number from 400.
void StartOwnServer() {
    for (int number = 400; number < 500; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
        const std::string display = ":" + std::to_string(number);
        const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&ownServer, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) Fail("no DISPLAY and Xvfb could not be started");
        setenv("DISPLAY", display.c_str(), 1);
        // A loaded machine can take seconds to bring an X server up.
        for (int i = 0; i < 400 && !ServerAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ServerAnswers()) Fail("the Xvfb started does not answer");
        return;
    }
    Fail("no free display number for an Xvfb");
}

void CloseEverything() {
    for (FuzzedPlayer& player : players) HDMI_PLAYSDK_ClosePlayer(player.handle);
    players.clear();
    if (connection != nullptr) xcb_disconnect(connection);
    connection = nullptr;
    if (ownServer > 0) {
        kill(ownServer, SIGTERM);
        waitpid(ownServer, nullptr, 0);
    }
}

xcb_window_t MakeWindow() {
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) Fail("no X connection");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(connection, window);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

// FFmpeg's messages that its default callback would print.
void CheckPrintable(void* context, int level, const char* format, va_list arguments) {
    if (level < 0 || (level & 0xff) > av_log_get_level()) return;
    const AVClass* type = context != nullptr ? *static_cast<const AVClass* const*>(context) : nullptr;
    const std::string name = type != nullptr ? type->class_name : "";
    char line[1024];
    int prefixed = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefixed);
    static const std::set<std::string> quietable = {"AVCodecContext", "SWScaler", "SWResampler", "IMGUTILS"};
    if (quietable.count(name) != 0) {
        std::fprintf(stderr, "zevrin_fuzz_player: FFmpeg would print: %s", line);
        std::abort();
    }
    static std::set<std::string> listed;
    if (listed.insert(name + format).second) {
        std::fprintf(stderr, "zevrin_fuzz_player: FFmpeg prints (not quietable): %s", line);
    }
}

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Sound goes nowhere; SDL's disk driver plays at the device's pace.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (std::getenv("DISPLAY") == nullptr || !ServerAnswers()) StartOwnServer();
    const xcb_window_t window = MakeWindow();
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
    for (const PlayerSetup& setup : kSetups) {
        PlayerHandle player = HDMI_PLAYSDK_OpenPlayer(handle, &setup.video, &setup.audio);
        if (player == nullptr) Fail("a player did not open");
        // Its worker stops the way ClosePlayer stops it; its round runs here.
        zevrin::StopDecodeWorker(player);
        FuzzedPlayer fuzzed{player, {}, {}};
        fuzzed.cursor.store = player->store.get();
        players.push_back(std::move(fuzzed));
    }
    std::atexit(CloseEverything);
    av_log_set_callback(CheckPrintable);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzedPlayer& fuzzed = players[data[0] % players.size()];
    PlayerHandle player = fuzzed.handle;
    size_t at = 2;
    if ((data[1] & 0x80) != 0 && size >= 6) {
        const int32_t rate = ReadInt32(data + 2);
        at = 6;
        if (rate < zevrin::kMinSampleRate || rate > zevrin::kMaxSampleRate) {
            const AudioParams audio{rate, 0, data[1] & 3, 16, (data[1] >> 2) & 3};
            if (HDMI_PLAYSDK_OpenPlayer(nullptr, nullptr, &audio) != nullptr) Fail("a rate outside the range opened");
        }
    }
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        const size_t declared = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        const size_t length = std::min(declared, size - at);
        int32_t type = 0;
        switch (kind & 3) {
            case 0:
                type = FRAME_TYPE_KEY;
                break;
            case 1:
                type = 2;
                break;
            case 2:
                type = FRAME_TYPE_AUDIO;
                break;
            default:
                type = (kind >> 2) - 32;
                break;
        }
        const FrameInfo frame{type, static_cast<int32_t>(length), static_cast<uint32_t>(at), 0, data + at};
        if (HDMI_PLAYSDK_WriteFrame(player, &frame) != 0) Fail("a frame was refused");
        at += length;
    }
    const zevrin::DecodeWorkerContext context{nullptr, player->store.get(), player->decoders.get()};
    zevrin::DecodeWhatIsWritten(context, fuzzed.cursor, fuzzed.payload);
    return 0;
}
