// Shared pieces of zevrin-cli: exit codes, arguments, the device session.
#pragma once

#include <string>
#include <vector>

#include "zevrin/netsdk.h"

namespace zevrin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;  // refused, unreachable, or failed on the way
inline constexpr int kExitUsage = 2;

struct GlobalOptions {
    std::string host = "127.0.0.1";
    int port = 15380;
    int timeoutMs = 3000;
};

// What a command gets: the global options and its own words.
struct CommandContext {
    GlobalOptions global;
    std::vector<std::string> args;  // after the command name
};

// Prints "zevrin-cli: <message>" and the hint, returns kExitUsage.
int UsageError(const std::string& message, const std::string& command = {});
// Prints "zevrin-cli: <message>" on stderr, returns kExitDevice.
int DeviceError(const std::string& message);

// Parses HOST[:PORT]; false when the port is not 1..65535 or the host is
// empty or longer than 63 characters.
bool ParseDeviceAddress(const std::string& text, GlobalOptions& out);

// Parses a whole decimal number within [min, max].
bool ParseInt(const std::string& text, long long min, long long max, long long& out);

// "HOST:PORT" for messages.
std::string DeviceName(const GlobalOptions& g);

// The library started and one session logged in, for the life of a command.
class DeviceSession {
public:
    DeviceSession(const GlobalOptions& g, NetEventCallback callback = nullptr, void* userData = nullptr);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    NetSession* get() const { return session_; }

private:
    bool started_ = false;
    NetSession* session_ = nullptr;
};

// Set by SIGINT/SIGTERM during watch and record.
bool StopRequested();
void InstallStopHandler();

}  // namespace zevrin::cli
