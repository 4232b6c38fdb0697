/*
 * Turns the viewer's argument list into a CommandLine and builds its usage and version text.
 * ParseCommandLine walks the arguments once, in order: help and version stop at once, while the
 * others fill options, folders, the wall list or the device. The first bad argument returns an
 * Error line with a message. Each argument is tried as --udp, --wall, a kSwitches flag, a kFolders
 * flag and then a device option, and is unknown only if none of them match. UsageText is built
 * from the same two tables, so the help lists the same switches and folders.
 */
#include "command_line.h"

#include "device_option.h"

#include <algorithm>

namespace {

// "--name VALUE" or "--name=VALUE": the value, advancing i past it; nothing
// when arg is another option.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value,
               bool& missing)
{
    // Returns true whenever arg is this option. In the spaced form the next argument is always
    // taken as the value, even one beginning with "--", and missing is set when none follows.
    // "--x=/tmp" yields "/tmp"; "--x= " yields an empty value.
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size()) {
            missing = true;
            return true;
        }
        value = args[++i];
        return true;
    }
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // Used as "return fail(...)", so the first error ends parsing.
    auto fail = [&line](std::string message) {
        line.action = CommandLine::Action::Error;
        line.error = std::move(message);
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments are handled in order: "--help --bogus" gives Help, but "--bogus --help" gives
        // an error.
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (arg == "--udp") {
            line.options.udp = true;
            continue;
        }
        if (arg == "--wall") {
            // Every argument after it that is no option is a device.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const std::string& value = args[++i];
                const auto device = ParseDeviceAddress(value);
                if (!device)
                    return fail(DeviceAddressError(value));
                line.wall.push_back(*device);
            }
            if (line.wall.empty())
                return fail("--wall needs at least one HOST[:PORT]");
            if (line.wall.size() > kMaxWallViews)
                return fail("--wall shows at most " + std::to_string(kMaxWallViews) + " devices");
            line.action = CommandLine::Action::Wall;
            continue;
        }
        bool matched = false;
        for (const SwitchInfo& s : kSwitches) {
            if (arg == s.flag) {
                line.options[s.id] = true;
                matched = true;
            }
        }
        if (matched)
            continue;
        std::string value;
        bool missing = false;
        for (const FolderInfo& f : kFolders) {
            // The !matched guard lets only the first matching folder entry take the argument;
            // TakeValue may advance i past its value.
            if (!matched && TakeValue(args, i, f.flag, value, missing)) {
                if (missing || value.empty())
                    return fail(std::string(f.flag) + " needs a folder");
                line.options.folders[static_cast<std::size_t>(f.id)] = value;
                matched = true;
            }
        }
        if (matched)
            continue;
        std::string error;
        // Anything that TakeDeviceOption reports as Absent falls through to "unknown option".
        switch (TakeDeviceOption(args, i, line.device, error)) {
            case DeviceOption::Taken:
                line.deviceGiven = true;
                continue;
            case DeviceOption::Missing:
            case DeviceOption::Invalid:
                return fail(error);
            case DeviceOption::Absent:
                break;
        }
        return fail("unknown option '" + arg + "'");
    }
    return line;
}

std::string UsageText()
{
    std::string text = "Usage: zevrin [--device HOST[:PORT]] [--udp]";
    // Lines of at most 79 characters, continued under the first option.
    std::size_t lineStart = 0;
    auto word = [&text, &lineStart](const std::string& item) {
        // Breaks the line when it would pass 79 characters, counting the separating space. The
        // 13-space indent is as long as "Usage: zevrin", so continued items line up under
        // "[--device".
        if (text.size() - lineStart + 1 + item.size() > 79) {
            text += "\n";
            lineStart = text.size();
            text += "             ";
        }
        text += " " + item;
    };
    for (const SwitchInfo& s : kSwitches)
        word(std::string("[") + s.flag + "]");
    for (const FolderInfo& f : kFolders)
        word(std::string("[") + f.flag + " DIR]");
    text +=
        "\n       zevrin --wall HOST[:PORT] [HOST[:PORT]...] [--udp]\n"
        "Shows the live picture of a network HDMI encoder and sets its resolution\n"
        "and audio; or, with --wall, the live pictures of up to 16 devices.\n"
        "\n"
        "  --device HOST[:PORT]  the device (default " +
        std::string(kDefaultDeviceHost) + ":" + std::to_string(kDefaultControlPort) +
        ", or the one chosen\n"
        "                        last with Device... in the window menu)\n"
        "  --udp                 receive the stream over UDP instead of TCP\n";
    auto option = [&text](std::string name, const char* help) {
        // Names are padded to 22 columns, so help text starts at column 24; "--wall
        // HOST[:PORT]..." is 21 characters and gets one space.
        name.resize(std::max<std::size_t>(name.size() + 1, 22), ' ');
        text += "  " + name + help + "\n";
    };
    for (const SwitchInfo& s : kSwitches)
        option(s.flag, s.help);
    for (const FolderInfo& f : kFolders)
        option(std::string(f.flag) + " DIR", f.help);
    // The 16 here and in the text above is written out literally; it is not read from
    // kMaxWallViews.
    option("--wall HOST[:PORT]...", "a wall of live views, one per device (1 to 16)");
    text +=
        "  --help                show this help and exit\n"
        "  --version             show the version and exit\n";
    return text;
}

std::string VersionText()
{
    // Ends with a newline, as the usage text does, so a caller can print either as it stands.
    return "zevrin 1.0\n";
}
