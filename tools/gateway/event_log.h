// The gateway's log: one line per event on standard error,
// "zevrin-gateway: WHAT", whole lines even from many threads (systemd's
// journal takes them as they are).
#pragma once

#include <string>

namespace zevrin::gateway {

void LogLine(const std::string& text);

}  // namespace zevrin::gateway
