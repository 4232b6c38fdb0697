// Command line of zevrin-device.
#pragma once

#include <string>

#include "device_settings.h"

namespace zevrin::device {

struct FaultOptions {
    double udpLossPercent = 0;      // share of UDP packets not sent (sequence numbers still advance)
    double closeAfterSeconds = 0;   // close each stream this long after PLAY (0: never)
    bool refusePlay = false;        // answer PLAY with a refusal
    bool silentAfterReply = false;  // accept PLAY, then send nothing
    bool garbage = false;           // noise bytes between stream packets
    int replyDelayMs = 0;           // wait before every reply
};

struct DeviceOptions {
    std::string listenAddress = "127.0.0.1";
    int listenPort = 15380;
    bool timestampMicroseconds = false;
    std::string sourceFile;  // empty: live test picture and tone
    std::string clockFile;   // --clock: stamp each picture, append its send time here
    DeviceSettings initial;  // start-up (and reset) settings
    FaultOptions faults;
};

// Parses argv. Returns 0 to run, or the exit code (0 after --help, 2 on a
// usage error, with the message printed).
int ParseDeviceOptions(int argc, char** argv, DeviceOptions& options, bool& exitNow);

}  // namespace zevrin::device
