// Runs zevrin-device on a free loopback port for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevrin::test {

class DeviceProcess {
public:
    // Starts the device with `arguments` (after --listen 127.0.0.1:0) and
    // waits for the line that names its port.
    explicit DeviceProcess(const std::vector<std::string>& arguments = {});
    ~DeviceProcess();  // SIGTERM, then waits
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace zevrin::test
