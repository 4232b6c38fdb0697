// zevrin.exe's command line: zevrin.exe [--device HOST[:PORT]] [--help].
#pragma once

#include "device_address.h"

#include <string>
#include <vector>

struct WindowsCommandLine {
    enum class Action { Run, Help, Error };
    Action action = Action::Run;
    DeviceAddress device = DefaultDeviceAddress();
    std::string error;  // for Action::Error
};

// Reads the arguments after the program's name (UTF-8).
WindowsCommandLine ParseWindowsCommandLine(const std::vector<std::string>& args);
// This process's arguments after the program's name, from Windows' command line.
std::vector<std::string> ProcessArguments();

std::string WindowsUsageText();
