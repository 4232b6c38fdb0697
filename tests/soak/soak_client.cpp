// The soak client: plays a device's live stream over TCP and over UDP at
// once, each into a window of its own on the X server, through the public C
// APIs only (and the size of the player's frame store), and tells when
// pictures are shown. It runs until --seconds have passed or SIGTERM /
// SIGINT, then stops everything and prints a summary. scripts/soak.sh runs
// it against zevrin-device with faults and samples its memory, descriptors
// and threads.
//
//   zevrin_soak_client --device HOST:PORT [--seconds N]
//
// Output, one line each, times in ms since the start:
//   start pid=P threads=T fds=F
//   flow t=MS stream=tcp|udp after_ms=D      pictures flow again, D after the
//                                            receive phase began
//   late t=MS stream=S waiting_ms=D          no flow yet, more than 5 s after
//   status t=MS stream=S phases=N changes=C frames=F losses=L
//   memory t=MS rss_kb=R store_kb=S             resident size, and the part of the
//                                            frame stores' rings reached so far
//   summary stream=S phases=N flows=N flow_max_ms=D late=K still_max_ms=D
//           frames=F losses=L players=P player_failures=X without_description=W
//   end threads=T fds=F
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "picture_flow.h"
#include "soak_clock.h"
#include "soak_stream.h"
#include "soak_window.h"

namespace zevrin::soak {
namespace {

constexpr int64_t kReadingPeriodMs = 100;
constexpr int64_t kStatusPeriodMs = 10000;
constexpr int64_t kLateAfterMs = 5000;
constexpr int kWindowWidth = 360;
constexpr int kWindowHeight = 288;

std::atomic<bool> stopRequested{false};

void RequestStop(int) { stopRequested = true; }

int CountEntries(const char* directory) {
    int count = 0;
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

bool ParseDevice(const std::string& text, NetLoginInfo& device) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon >= sizeof device.address) return false;
    device = NetLoginInfo{};
    std::memcpy(device.address, text.data(), colon);
    device.port = std::atoi(text.c_str() + colon + 1);
    return device.port > 0 && device.port < 65536;
}

// A stream with its window and what is known about its pictures.
struct Watched {
    std::unique_ptr<SoakWindow> window;
    std::unique_ptr<SoakStream> stream;
    PictureFlow flow;
    uint64_t changesAtStatus = 0;
    int flows = 0;
    int64_t flowMaxMs = 0;
    int late = 0;
    bool lateReported = false;
};

void Read(Watched& w, int64_t now) {
    const bool changed = w.window->Changed();
    const int64_t delay = w.flow.Reading(now, changed, w.stream->Started(), w.stream->LastStartedMs());
    if (delay >= 0) {
        ++w.flows;
        w.flowMaxMs = std::max(w.flowMaxMs, delay);
        if (delay > kLateAfterMs) ++w.late;
        w.lateReported = false;
        std::printf("flow t=%lld stream=%s after_ms=%lld\n", static_cast<long long>(now), w.stream->name(),
                    static_cast<long long>(delay));
    } else if (!w.lateReported && w.flow.WaitingMs(now) > kLateAfterMs) {
        w.lateReported = true;
        std::printf("late t=%lld stream=%s waiting_ms=%lld\n", static_cast<long long>(now), w.stream->name(),
                    static_cast<long long>(w.flow.WaitingMs(now)));
    }
}

// The resident size, and the part of it that the players' frame stores have
// reached so far (see SoakStream::StoreBytesReached), read at one moment.
void PrintMemory(const std::vector<Watched>& watched, int64_t now) {
    long rssKb = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmRSS: %ld kB", &rssKb) == 1) break;
        }
        std::fclose(status);
    }
    int64_t storeBytes = 0;
    for (const Watched& w : watched) storeBytes += w.stream->StoreBytesReached();
    std::printf("memory t=%lld rss_kb=%ld store_kb=%lld\n", static_cast<long long>(now), rssKb,
                static_cast<long long>((storeBytes + 1023) / 1024));
}

void PrintStatus(Watched& w, int64_t now) {
    std::printf(
        "status t=%lld stream=%s phases=%d changes=%llu frames=%llu losses=%llu\n", static_cast<long long>(now),
        w.stream->name(), w.stream->Started(), static_cast<unsigned long long>(w.flow.changes() - w.changesAtStatus),
        static_cast<unsigned long long>(w.stream->Frames()), static_cast<unsigned long long>(w.stream->Losses()));
    w.changesAtStatus = w.flow.changes();
}

// What the device's encoder settings say its stream is: the description to
// fall back on when a phase's own is lost.
StreamInfo ReadKnownStream(const NetLoginInfo& device) {
    StreamInfo info{};
    NetSession* session = HDMI_NETSDK_Login(&device, nullptr, nullptr);
    VideoEncoderConfig video{};
    AudioEncoderConfig audio{};
    if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &video, 0, 3000) == 0) {
        info.hasVideo = 1;
        info.width = video.width;
        info.height = video.height;
        info.videoCodec = video.codec;
    }
    if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_AUDIOENC, &audio, 0, 3000) == 0 && audio.enable != 0) {
        info.sampleRate = audio.samples;
        info.audioCodec = audio.codec;
        info.audioBits = audio.bitwidth;
        info.channelMode = audio.channel > 1 ? 1 : 0;
    }
    HDMI_NETSDK_Logout(session);
    return info;
}

int Run(const NetLoginInfo& device, int64_t seconds) {
    std::vector<Watched> watched(2);
    const struct {
        const char* name;
        int32_t transport;
    } kinds[] = {{"tcp", STREAM_TRANSPORT_TCP}, {"udp", STREAM_TRANSPORT_UDP}};
    for (size_t i = 0; i < watched.size(); ++i) {
        watched[i].window =
            std::make_unique<SoakWindow>(static_cast<int>(i) * (kWindowWidth + 40), 0, kWindowWidth, kWindowHeight);
        if (!watched[i].window->ok()) {
            std::fprintf(stderr, "soak: no X window (is DISPLAY set?)\n");
            return 2;
        }
    }
    HDMI_NETSDK_Init();
    const StreamInfo known = ReadKnownStream(device);
    if (known.hasVideo != 1) {
        std::fprintf(stderr, "soak: the device's video encoder settings could not be read\n");
        return 2;
    }
    std::printf("start pid=%d threads=%d fds=%d\n", getpid(), CountEntries("/proc/self/task"),
                CountEntries("/proc/self/fd"));
    std::fflush(stdout);
    for (size_t i = 0; i < watched.size(); ++i) {
        watched[i].stream =
            std::make_unique<SoakStream>(kinds[i].name, kinds[i].transport, device, watched[i].window->handle(), known);
        if (!watched[i].stream->Start()) {
            std::fprintf(stderr, "soak: the %s stream did not start\n", kinds[i].name);
            return 2;
        }
    }

    int64_t nextReading = NowMs();
    int64_t nextStatus = nextReading + kStatusPeriodMs;
    while (!stopRequested && (seconds <= 0 || NowMs() < seconds * 1000)) {
        const int64_t now = NowMs();
        for (Watched& w : watched) Read(w, now);
        if (now >= nextStatus) {
            for (Watched& w : watched) PrintStatus(w, now);
            PrintMemory(watched, now);
            nextStatus += kStatusPeriodMs;
        }
        std::fflush(stdout);
        nextReading += kReadingPeriodMs;
        const int64_t pause = nextReading - NowMs();
        if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }

    const int64_t end = NowMs();
    for (Watched& w : watched) {
        if (w.flow.WaitingMs(end) > kLateAfterMs) ++w.late;
        w.stream->Stop();
        std::printf(
            "summary stream=%s phases=%d flows=%d flow_max_ms=%lld late=%d still_max_ms=%lld frames=%llu "
            "losses=%llu players=%d player_failures=%d without_description=%d\n",
            w.stream->name(), w.stream->Started(), w.flows, static_cast<long long>(w.flowMaxMs), w.late,
            static_cast<long long>(w.flow.longestStillMs()), static_cast<unsigned long long>(w.stream->Frames()),
            static_cast<unsigned long long>(w.stream->Losses()), w.stream->PlayersOpened(), w.stream->PlayerFailures(),
            w.stream->OpenedWithoutDescription());
    }
    HDMI_NETSDK_Exit();
    std::printf("end threads=%d fds=%d\n", CountEntries("/proc/self/task"), CountEntries("/proc/self/fd"));
    return 0;
}

}  // namespace
}  // namespace zevrin::soak

int main(int argc, char** argv) {
    using namespace zevrin::soak;
    NetLoginInfo device{};
    bool haveDevice = false;
    long long seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device" && i + 1 < argc) {
            haveDevice = ParseDevice(argv[++i], device);
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoll(argv[++i]);
        } else {
            haveDevice = false;
            break;
        }
    }
    if (!haveDevice) {
        std::fprintf(stderr, "usage: zevrin_soak_client --device HOST:PORT [--seconds N]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    NowMs();  // the clock starts here
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return Run(device, seconds);
}
