// zevrin-device: a virtual network HDMI encoder on 127.0.0.1.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "control_server.h"
#include "device_options.h"
#include "log.h"

// Sanitizer builds only: libx265 keeps a few small allocations of every
// encoder it opens; they are not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace {

// The handler cannot take arguments, so the write end of the wake pipe lives here.
int g_wakeWrite = -1;

void OnStopSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already wakes the loop.
    [[maybe_unused]] ssize_t n = ::write(g_wakeWrite, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zevrin::device;
    DeviceOptions options;
    bool exitNow = false;
    // When exitNow is set, code is returned at once as the exit status and nothing else starts.
    int code = ParseDeviceOptions(argc, argv, options, exitNow);
    if (exitNow) return code;

    // FFmpeg logs only errors. SIGPIPE is then ignored, so a write to a closed socket fails with
    // EPIPE instead of ending the process.
    av_log_set_level(AV_LOG_ERROR);
    ::signal(SIGPIPE, SIG_IGN);
    int wake[2];
    // O_NONBLOCK keeps the handler's write from blocking when the pipe is full.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "zevrin-device: pipe: %s\n", strerror(errno));
        return 1;
    }
    g_wakeWrite = wake[1];
    // The same handler serves SIGINT and SIGTERM.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    SettingsStore store(options.initial);
    ControlServer server(options, store);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "zevrin-device: %s\n", error.c_str());
        return 1;
    }
    std::printf("zevrin-device listening on %s:%d\n", server.boundAddress().c_str(), server.boundPort());
    std::fflush(stdout);
    const VideoSettings& v = options.initial.video;
    Log("ready: %s %dx%d at %d fps, %d kbit/s, key frame every %d; audio %s; timestamps in %s%s%s",
        v.codec == 1 ? "HEVC" : "H.264", v.width, v.height, v.framerate, v.bitrate, v.keygop,
        options.initial.audio.enable ? (options.initial.audio.codec == 2 ? "AAC" : "G.711") : "off",
        options.timestampMicroseconds ? "us" : "ms", options.sourceFile.empty() ? "" : "; source ",
        options.sourceFile.c_str());

    // run gets the pipe's read end, the one the signal handler writes to. stop and the closes
    // follow once it returns.
    server.run(wake[0]);
    Log("stopping");
    server.stop();
    ::close(wake[0]);
    ::close(wake[1]);
    Log("stopped");
    return 0;
}
