/*
 * Holds the pieces every zevrin-cli command shares. The error printers write to stderr and return
 * the exit code to pass back. Strict number and HOST[:PORT] parsing fills GlobalOptions.
 * DeviceSession brackets one command's use of the network library, from Init to Exit. A signal
 * handler sets a flag that long-running commands poll through StopRequested.
 */
#include "cli_common.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zevrin::cli {
namespace {
// Written only by the handler and read by StopRequested; the handler does nothing else, since
// little is allowed inside a signal handler.
volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }
}  // namespace

int UsageError(const std::string& message, const std::string& command) {
    std::fprintf(stderr, "zevrin-cli: %s\n", message.c_str());
    // With a command the hint names it, e.g. "Try 'zevrin-cli set --help'."; without one it is
    // "Try 'zevrin-cli --help'.".
    std::fprintf(stderr, "Try 'zevrin-cli %s--help'.\n", command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

int DeviceError(const std::string& message) {
    std::fprintf(stderr, "zevrin-cli: %s\n", message.c_str());
    return kExitDevice;
}

bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // errno is reset so that ERANGE reflects only this call. The check on end rejects trailing
    // text such as "12x".
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseDeviceAddress(const std::string& text, GlobalOptions& out) {
    std::string host = text;
    int port = 15380;
    // The last colon splits host from port, so "dev:80" gives dev and 80. Text without a colon
    // keeps port 15380.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        long long p = 0;
        if (!ParseInt(text.substr(colon + 1), 1, 65535, p)) return false;
        host = text.substr(0, colon);
        port = static_cast<int>(p);
    }
    // The login record holds 63 characters and a terminator.
    if (host.empty() || host.size() > 63) return false;
    out.host = host;
    out.port = port;
    return true;
}

std::string DeviceName(const GlobalOptions& g) { return g.host + ":" + std::to_string(g.port); }

DeviceSession::DeviceSession(const GlobalOptions& g, NetEventCallback callback, void* userData) {
    // Keeps the Init result so that Exit runs only after a successful Init. Login is attempted
    // either way.
    started_ = HDMI_NETSDK_Init() == 1;
    NetLoginInfo login{};
    // snprintf truncates into the fixed address field and always terminates it.
    std::snprintf(login.address, sizeof login.address, "%s", g.host.c_str());
    login.port = g.port;
    session_ = HDMI_NETSDK_Login(&login, callback, userData);
}

DeviceSession::~DeviceSession() {
    HDMI_NETSDK_Logout(session_);
    if (started_) HDMI_NETSDK_Exit();
}

bool StopRequested() { return g_stop != 0; }

void InstallStopHandler() {
    // sa_flags stays zero, so SA_RESTART is not set and a blocking call may return early with
    // EINTR when a signal arrives.
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace zevrin::cli
