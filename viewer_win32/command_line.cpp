/*
 * Turns Windows' UTF-16 command line into UTF-8 arguments and parses them left to right. Help
 * stops at once, device options go to TakeDeviceOption, and any other argument ends in an error.
 * The usage text quotes the default device address.
 */
#include "command_line.h"

#include "device_option.h"
#include "wide_text.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <shellapi.h>

WindowsCommandLine ParseWindowsCommandLine(const std::vector<std::string>& args) {
    WindowsCommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            line.action = WindowsCommandLine::Action::Help;
            return line;
        }
        std::string error;
        // Absent means arg is no device option; it falls through to the unknown-option error
        // below.
        switch (TakeDeviceOption(args, i, line.device, error)) {
            case DeviceOption::Taken:
                continue;
            case DeviceOption::Missing:
            case DeviceOption::Invalid:
                line.action = WindowsCommandLine::Action::Error;
                line.error = error;
                return line;
            case DeviceOption::Absent:
                break;
        }
        line.action = WindowsCommandLine::Action::Error;
        line.error = "unknown option '" + arg + "'";
        return line;
    }
    return line;
}

std::vector<std::string> ProcessArguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    // On failure the result is empty, which the parser reads as Run with the default device.
    if (argv == nullptr) return args;
    // Starts at 1 to skip the program's own name, which CommandLineToArgvW gives as the first
    // entry.
    for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
    LocalFree(argv);
    return args;
}

std::string WindowsUsageText() {
    return "Usage: zevrin.exe [--device HOST[:PORT]]\n"
           "Shows the live picture of a network HDMI encoder and sets its resolution and audio.\n\n"
           "  --device HOST[:PORT]   the device (default " +
           std::string(kDefaultDeviceHost) + ":" + std::to_string(kDefaultControlPort) +
           ")\n"
           "  --help                 show this help";
}
