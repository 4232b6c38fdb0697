// The real zevrin program, started in the background for end-to-end tests,
// with a home and configuration folder of the test's own (the user's
// settings and pictures are never touched) and SDL's disk sound driver.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevrin::viewer_test {

// A fresh folder under the temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ViewerProcess {
public:
    // home: HOME and XDG_CONFIG_HOME (home/.config); soundFile: where SDL's
    // disk driver writes what is played.
    ViewerProcess(const std::vector<std::string>& args, const std::string& home, const std::string& soundFile);
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const;
    // SIGTERM, then the exit status (-1 when it had to be killed after 15 s).
    int stop();
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::string logPath_;
};

// Runs xdotool with args; its standard output.
std::string Xdotool(const std::vector<std::string>& args);
// The first visible window of pid whose name matches pattern, waiting up to
// `seconds`; 0 when none.
unsigned long FindWindow(pid_t pid, const std::string& pattern, double seconds = 10);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry WindowGeometry(unsigned long window);

}  // namespace zevrin::viewer_test
