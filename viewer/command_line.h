// The viewer's command line.
#pragma once

#include "device_address.h"
#include "viewer_options.h"

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Wall, Help, Version, Error };
    Action action = Action::Run;
    DeviceAddress device = DefaultDeviceAddress();
    bool deviceGiven = false;  // --device overrides the remembered address
    ViewerOptions options;
    std::vector<DeviceAddress> wall;  // for Action::Wall
    std::string error;                // for Action::Error
};

// The most views one wall shows (a 4 x 4 grid).
inline constexpr std::size_t kMaxWallViews = 16;

// Reads the options after the program name: --device HOST[:PORT] (also
// --device=HOST[:PORT]), the switches and folders of viewer_options.h, --udp,
// --wall HOST[:PORT]..., --help, --version.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();
