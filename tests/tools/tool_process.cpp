#include "tool_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds) {
    RunResult result;
    int out[2], err[2];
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
        if (!killed && Clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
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
    result.exitCode = killed ? -1 : ExitStatus(status);
    return result;
}

RunResult RunCli(int port, const std::vector<std::string>& args, int timeoutSeconds) {
    std::vector<std::string> all = {"--device", "127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    return Run(ZEVRIN_CLI_PATH, all, timeoutSeconds);
}

Device::Device(const std::vector<std::string>& args) {
    static std::atomic<int> counter{0};
    logPath_ = (std::filesystem::temp_directory_path() /
                ("zevrin-tools-device-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".log"))
                   .string();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {ZEVRIN_DEVICE_PATH, "--listen", "127.0.0.1:0"};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = Argv(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The contract: the first line names the port, at once.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (firstLine_.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c[256];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        firstLine_.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    firstLine_ = firstLine_.substr(0, firstLine_.find('\n'));
    const std::string prefix = "zevrin-device listening on 127.0.0.1:";
    if (firstLine_.rfind(prefix, 0) == 0) port_ = std::atoi(firstLine_.c_str() + prefix.size());
}

Device::~Device() {
    // A device must end cleanly on SIGTERM; a sanitizer report or a leak
    // makes it exit otherwise.
    const bool running = pid_ > 0;
    const int status = stop();
    if (running && status != 0) ADD_FAILURE() << "zevrin-device exit status " << status << "\n" << log();
    const std::string text = log();
    if (text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos) {
        ADD_FAILURE() << "zevrin-device reported:\n" << text;
    }
    std::error_code ec;
    std::filesystem::remove(logPath_, ec);
}

std::string Device::log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Device::waitForLog(const std::string& text, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return log().find(text) != std::string::npos;
}

int TerminateAndWait(pid_t& pid, int seconds) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return ExitStatus(status);
}

int Device::stop() { return TerminateAndWait(pid_, 5); }

TempPath::TempPath(const std::string& suffix) {
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("zevrin-tools-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix))
                .string();
}

TempPath::~TempPath() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

}  // namespace zevrin::test
