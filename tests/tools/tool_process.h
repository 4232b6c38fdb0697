// Runs the real zevrin-device and zevrin-cli binaries for the tests.
#pragma once

#include <sys/types.h>

#include <memory>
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

// A loopback port nobody uses right now; type is SOCK_STREAM or SOCK_DGRAM.
// 0 when none could be had.
int FreeLoopbackPort(int type);

// zevrin-cli with `--device 127.0.0.1:<port>` in front of `args`.
RunResult RunCli(int port, const std::vector<std::string>& args, int timeoutSeconds = 60);

// A program running in the background; its stdout and stderr go to files.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args);
    ~Background();  // kills it when it still runs
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool running() const { return pid_ > 0; }
    std::string out() const;  // everything written so far
    std::string err() const;
    // Waits up to `seconds` for `text` to appear on stdout (stderr).
    bool waitForOutput(const std::string& text, double seconds) const;
    bool waitForError(const std::string& text, double seconds) const;
    void signal(int number) const;
    // Waits up to `seconds` for it to end: its exit status, or -1 when a
    // signal ended it or it had to be killed.
    int wait(double seconds);

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// zevrin-cli with `--device 127.0.0.1:<port>` in front of `args`, in the background.
std::unique_ptr<Background> StartCli(int port, const std::vector<std::string>& args);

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
    Background process_;
    int port_ = 0;
    std::string firstLine_;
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
