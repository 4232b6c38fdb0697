#include "tool_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zevrin::test {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into `words`, so that vector must stay alive and unchanged until the spawn
// call; the trailing nullptr ends the argument list.
std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// A child ended by a signal maps to -1.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds) {
    RunResult result;
    int out[2], err[2];
    // Both pipes are close-on-exec, so the child keeps only the dup2 copies on stdout and stderr,
    // which dup2 leaves inheritable.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = Argv(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reads would never see end of file and the loop below
    // would not end.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        result.err = "cannot start " + program;
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // The kill is sent once; the loop still drains both pipes until they close after the child
        // dies.
        if (!killed && Clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // A 100 ms poll lets the deadline be checked even when the child writes nothing.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A killed child reports -1 even if its status says it exited.
    result.exitCode = killed ? -1 : ExitStatus(status);
    return result;
}

RunResult RunCli(int port, const std::vector<std::string>& args, int timeoutSeconds) {
    std::vector<std::string> all = {"--device", "127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    return Run(ZEVRIN_CLI_PATH, all, timeoutSeconds);
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        // The whole file is read again on each 50 ms pass.
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline, so text written at the very end still counts.
    return ReadFile(path).find(text) != std::string::npos;
}

// Waits up to `seconds` for pid to end, then kills it. Its exit status, or
// -1 when it had to be killed or did not exit normally; pid becomes -1.
int WaitOrKill(pid_t& pid, double seconds) {
    if (pid <= 0) return -1;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // With WNOHANG, waitpid returns 0 while the child still runs.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaping after SIGKILL leaves no zombie behind.
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return ExitStatus(status);
}

}  // namespace

int FreeLoopbackPort(int type) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    int port = 0;
    // Binding port 0 lets the kernel choose, and getsockname reads back its choice. The socket
    // closes before returning, so the port is only likely to be free, not reserved.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

int TerminateAndWait(pid_t& pid, int seconds) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    return WaitOrKill(pid, seconds);
}

Background::Background(const std::string& program, const std::vector<std::string>& args) {
    // The process id and the counter keep file names apart between objects and between test
    // processes running at the same time.
    static std::atomic<int> counter{0};
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("zevrin-tools-" + std::to_string(getpid()) + "-bg" + std::to_string(counter++)))
                                 .string();
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = Argv(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When spawning fails, pid_ is -1, so running() is false and the destructor kills nothing.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Sends SIGKILL without asking first; Device's destructor sends SIGTERM earlier through stop(),
// which resets pid_ once it has waited.
Background::~Background() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove(outPath_, ec);
    std::filesystem::remove(errPath_, ec);
}

std::string Background::out() const { return ReadFile(outPath_); }
std::string Background::err() const { return ReadFile(errPath_); }

bool Background::waitForOutput(const std::string& text, double seconds) const {
    return WaitForText(outPath_, text, seconds);
}

bool Background::waitForError(const std::string& text, double seconds) const {
    return WaitForText(errPath_, text, seconds);
}

void Background::signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
}

// WaitOrKill sets pid_ to -1, so afterwards running() is false and signal() does nothing.
int Background::wait(double seconds) { return WaitOrKill(pid_, seconds); }

std::unique_ptr<Background> StartCli(int port, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--device", "127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<Background>(ZEVRIN_CLI_PATH, all);
}

namespace {
std::vector<std::string> DeviceArgs(const std::vector<std::string>& args) {
    // Port 0 makes the device pick a free port, which it prints on its first line.
    std::vector<std::string> all = {"--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}
}  // namespace

Device::Device(const std::vector<std::string>& args) : process_(ZEVRIN_DEVICE_PATH, DeviceArgs(args)) {
    // The contract: the first line names the port, at once.
    if (!process_.running() || !process_.waitForOutput("\n", 20)) return;
    const std::string out = process_.out();
    firstLine_ = out.substr(0, out.find('\n'));
    const std::string prefix = "zevrin-device listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::atoi(firstLine_.c_str() + prefix.size());
}

Device::~Device() {
    // A device must end cleanly on SIGTERM; a sanitizer report or a leak
    // makes it exit otherwise.
    const bool running = process_.running();
    const int status = stop();
    if (running && status != 0) ADD_FAILURE() << "zevrin-device exit status " << status << "\n" << log();
    const std::string text = log();
    // These are the texts that sanitizer runtimes write to stderr.
    if (text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos) {
        ADD_FAILURE() << "zevrin-device reported:\n" << text;
    }
}

std::string Device::log() const { return process_.err(); }

bool Device::waitForLog(const std::string& text, double seconds) const { return process_.waitForError(text, seconds); }

int Device::stop() {
    // Returns -1 when the device never started or has already been waited for.
    if (!process_.running()) return -1;
    process_.signal(SIGTERM);
    return process_.wait(5);
}

TempPath::TempPath(const std::string& suffix) {
    static std::atomic<int> counter{0};
    // Only a name is made; nothing is created at the path. The pid and counter keep names apart,
    // and Background's "-bg" part keeps its names from clashing with these.
    path_ = (std::filesystem::temp_directory_path() /
             ("zevrin-tools-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix))
                .string();
}

TempPath::~TempPath() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

}  // namespace zevrin::test
