// The --device option every face of the viewer takes on its command line:
// "--device HOST[:PORT]" or "--device=HOST[:PORT]".
#pragma once

#include "device_address.h"

#include <cstddef>
#include <string>
#include <vector>

enum class DeviceOption {
    Absent,   // args[i] is another option
    Taken,    // device holds the address; i is past the value
    Missing,  // "--device" was the last argument
    Invalid,  // the value is no address
};

// Reads the option at args[i], advancing i past a separate value. error gets
// the message for Missing and Invalid.
DeviceOption TakeDeviceOption(const std::vector<std::string>& args, std::size_t& i, DeviceAddress& device,
                              std::string& error);

// The message for a value that is no device address.
std::string DeviceAddressError(const std::string& value);
