/*
 * Recognises the --device option at one argument position in either spelling and turns its value
 * into a DeviceAddress, reporting a missing or unparsable value through error.
 */
#include "device_option.h"

namespace {

constexpr char kOption[] = "--device";

}  // namespace

std::string DeviceAddressError(const std::string& value) {
    return "not a device address: '" + value + "' (HOST[:PORT], port 1 to 65535)";
}

DeviceOption TakeDeviceOption(const std::vector<std::string>& args, std::size_t& i, DeviceAddress& device,
                              std::string& error) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == kOption) {
        if (i + 1 >= args.size()) {
            error = std::string(kOption) + " needs HOST[:PORT]";
            return DeviceOption::Missing;
        }
        value = args[++i];
    } else if (arg.rfind(std::string(kOption) + "=", 0) == 0) {
        // sizeof kOption is 9, eight characters plus the NUL, which is the length of "--device=",
        // so value is what follows the equals sign; an empty value then fails as Invalid.
        value = arg.substr(sizeof kOption);
    } else {
        return DeviceOption::Absent;
    }
    const auto parsed = ParseDeviceAddress(value);
    if (!parsed) {
        error = DeviceAddressError(value);
        return DeviceOption::Invalid;
    }
    device = *parsed;
    return DeviceOption::Taken;
}
