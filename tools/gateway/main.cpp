// zevrin-gateway: every device of a site in one always-on service. Each
// device's stream is relayed over RTSP (rtsp://HOST:PORT/NAME), optionally
// recorded in rolling MP4 segments and pushed to an RTMP or SRT server;
// GET /metrics and /api/devices tell how they do. SIGHUP re-reads the
// configuration; SIGTERM or SIGINT stops.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "event_log.h"
#include "gateway.h"
#include "gateway_config.h"
#include "service_notify.h"

namespace {

// Exit codes: 0 for help, check or a clean stop; 2 for bad arguments or a bad configuration; 1
// when the gateway cannot start.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintHelp() {
    std::printf(
        "Usage: zevrin-gateway [--config FILE]\n"
        "Relays every device of a site over RTSP (rtsp://HOST:PORT/NAME), records them in\n"
        "rolling MP4 segments and pushes them to RTMP/SRT servers, as FILE configures.\n"
        "\n"
        "Options:\n"
        "  --config FILE   the configuration (default %s)\n"
        "  --check         read and check the configuration, then exit\n"
        "  -h, --help      this help\n"
        "\n"
        "HTTP: GET /metrics (Prometheus), GET /api/devices (JSON).\n"
        "Signals: SIGHUP re-reads FILE (a bad file is refused, the running\n"
        "configuration stays); SIGTERM or SIGINT stops.\n"
        "Without users (an htdigest file) both listen addresses must be loopback.\n"
        "See docs/gateway.md and the example /etc/zevrin/gateway.yaml.\n",
        zevrin::gateway::kDefaultConfigFile);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zevrin::gateway;
    std::string file = kDefaultConfigFile;
    bool checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            PrintHelp();
            return kExitOk;
        } else if (a == "--config" && i + 1 < argc) {
            file = argv[++i];
        } else if (a == "--check") {
            checkOnly = true;
        } else {
            std::fprintf(stderr, "zevrin-gateway: unexpected '%s'\nTry 'zevrin-gateway --help'.\n", a.c_str());
            return kExitUsage;
        }
    }
    std::string error;
    // Read before any signal is blocked or any device starts, so a bad file ends the run with the
    // usage code.
    auto config = ReadGatewayConfig(file, error);
    if (!config) {
        LogLine("configuration error: " + error);
        return kExitUsage;
    }
    if (checkOnly) {
        LogLine(file + ": valid, " + std::to_string(config->devices.size()) + " device(s)");
        return kExitOk;
    }

    // The signals are taken here, by sigtimedwait, never by a handler: every
    // thread started from now on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a peer that has closed gives an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    Gateway gateway(*config);
    if (!gateway.start(error)) {
        LogLine("error: " + error);
        return kExitFailed;
    }
    NotifyReady();
    const auto watchdog = WatchdogInterval();
    // The loop wakes at least once per tick to feed the watchdog and prune. A 500 ms watchdog
    // gives a 500 ms tick; a 30 s watchdog leaves it at 1000 ms.
    auto tick = std::chrono::milliseconds(1000);
    if (watchdog.count() > 0) {
        tick = std::min(tick, std::chrono::duration_cast<std::chrono::milliseconds>(watchdog));
    }
    for (;;) {
        timespec wait{};
        // Splits the tick into a timespec: 1500 ms would give 1 s and 500,000,000 ns.
        wait.tv_sec = static_cast<time_t>(tick.count() / 1000);
        wait.tv_nsec = static_cast<long>((tick.count() % 1000) * 1'000'000);
        // On a time-out sigtimedwait returns -1, which matches no signal and falls through to the
        // watchdog and pruning.
        const int got = sigtimedwait(&signals, nullptr, &wait);
        if (got == SIGTERM || got == SIGINT) break;
        if (got == SIGHUP) {
            NotifyReloading();
            auto next = ReadGatewayConfig(file, error);
            if (next) {
                gateway.reload(*next);
            } else {
                // A refused file leaves the gateway untouched, and the service keeps running.
                LogLine("reload refused, the running configuration stays: " + error);
            }
            // Ready is reported after either outcome, which ends the reloading state.
            NotifyReady();
        }
        if (watchdog.count() > 0) NotifyWatchdog();
        // Runs on every pass, both after a time-out and after a SIGHUP.
        gateway.pruneRecordings();
    }
    NotifyStopping();
    LogLine("stopping");
    // Runs only after the loop ends on SIGTERM or SIGINT.
    gateway.stop();
    LogLine("stopped");
    return kExitOk;
}
