/*
 * Starts the zevrin viewer as a child process with posix_spawn. The child gets a private home and
 * config folders, the xcb Qt platform and SDL's disk sound driver writing to a given file. Its
 * stdout and stderr both go to a fresh log file, which log() reads back and the destructor
 * deletes. TempFolder makes and removes uniquely named folders for such homes. Xdotool, FindWindow
 * and WindowGeometry ask the X server, through the xdotool program, which visible windows the
 * child owns and where they are.
 */
#include "viewer_process.h"

#include "tests/tools/tool_process.h"

#include <fcntl.h>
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

namespace zevrin::viewer_test {

namespace {

using Clock = std::chrono::steady_clock;

// Builds a name unique per process through the pid and per call through the counter, for example
// zevrin-viewer-log-4321-0 and then zevrin-viewer-log-4321-1 under the temporary directory.
// Nothing is created on disk here.
std::string FreshName(const std::string& what)
{
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("zevrin-viewer-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
        .string();
}

}  // namespace

TempFolder::TempFolder() : path_(FreshName("folder"))
{
    // The throwing overload is used, so a folder that cannot be made fails the constructor.
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ViewerProcess::ViewerProcess(const std::vector<std::string>& args, const std::string& home,
                             const std::string& soundFile)
    : logPath_(FreshName("log"))
{
    // words owns the strings that argv points into, so it must outlive the posix_spawn call.
    // ZEVRIN_PATH is both argv[0] and the program that is spawned.
    std::vector<std::string> words = {ZEVRIN_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The test's environment, with the viewer's own folders and drivers.
    const std::vector<std::pair<std::string, std::string>> own = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", soundFile},
    };
    std::vector<std::string> environment;
    // Drops each inherited entry that begins with one of the names in own followed by "=", so
    // every such name ends up exactly once, with the test's value. An inherited HOME=... is
    // replaced, not duplicated.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : own)
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced)
            environment.push_back(text);
    }
    for (const auto& [name, value] : own)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open must come before the dup2: stdout is pointed at the truncated log first, and stderr
    // then copies that descriptor.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // On failure pid_ stays -1, so running() reports false and there is no process for stop to
    // wait on.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ViewerProcess::~ViewerProcess()
{
    stop();
    std::error_code ec;
    std::filesystem::remove(logPath_, ec);
}

bool ViewerProcess::running() const
{
    // With WNOHANG, waitpid returns 0 while the child still runs. Once a call has reaped the
    // exited child, later calls fail, so the result stays false.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

int ViewerProcess::stop()
{
    return zevrin::test::TerminateAndWait(pid_, 15);
}

std::string ViewerProcess::log() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Xdotool(const std::vector<std::string>& args)
{
    return zevrin::test::Run("xdotool", args, 30).out;
}

unsigned long FindWindow(pid_t pid, const std::string& pattern, double seconds)
{
    // Polls every 100 ms until the deadline. The search runs at least once, even when seconds is
    // 0.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        const std::string out =
            Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", pattern});
        if (!out.empty())
            return std::strtoul(out.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return 0;
}

Geometry WindowGeometry(unsigned long window)
{
    Geometry g;
    // Parses the KEY=value lines of --shell output. Any key that is missing leaves that field at
    // 0.
    std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", std::to_string(window)}));
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

}  // namespace zevrin::viewer_test
