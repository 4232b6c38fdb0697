// Runs the real zevrin-device and zevrin-cli binaries for the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevrin::test {

struct RunResult {
    int exitCode = -1;  // -1: did not end normally (killed, timed out)
    std::string out;
    std::string err;
};

// Runs `program` with `args`, collecting stdout and stderr; kills it after
// `timeoutSeconds`.
RunResult Run(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds = 60);

// SIGTERM to pid, then waits up to `seconds` for it to end (then SIGKILL);
// its exit status, or -1 when it had to be killed or did not exit normally.
// pid is set to -1. Does nothing for a pid of 0 or less.
int TerminateAndWait(pid_t& pid, int seconds);

// zevrin-cli with `--device 127.0.0.1:<port>` in front of `args`.
RunResult RunCli(int port, const std::vector<std::string>& args, int timeoutSeconds = 60);

// One zevrin-device on a free loopback port; its stderr goes to a file.
class Device {
public:
    explicit Device(const std::vector<std::string>& args = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }
    // Everything the device logged so far.
    std::string log() const;
    // Waits up to `seconds` for `text` to appear in the log.
    bool waitForLog(const std::string& text, double seconds) const;
    // SIGTERM and wait; the exit status, or -1 when it did not exit by itself
    // within 5 s (then it is killed).
    int stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string firstLine_;
    std::string logPath_;
};

// A fresh path in the temporary directory, removed by the destructor.
class TempPath {
public:
    explicit TempPath(const std::string& suffix);
    ~TempPath();
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

}  // namespace zevrin::test
