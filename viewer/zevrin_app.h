// CZevrinApp: start-up of the viewer. Reads the command line, prepares Qt,
// runs the main dialog modally and returns when it closes.
#pragma once

#include "device_address.h"

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    DeviceAddress device = DefaultDeviceAddress();
    std::string error;  // for Action::Error
};

// Reads the options after the program name: --device HOST[:PORT]
// (also --device=HOST[:PORT]), --help, --version.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();

class CZevrinApp {
public:
    // Runs the viewer; the process's exit status (0 after the dialog closed,
    // 2 for a bad command line).
    int InitInstance(int argc, char** argv);
};
