// The commands of zevrin-cli. Each returns the process exit code.
#pragma once

#include "cli_common.h"

namespace zevrin::cli {

struct Command {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* help;      // what it does, several lines
    int (*run)(const CommandContext&);
};

int RunInfo(const CommandContext& c);
int RunGet(const CommandContext& c);
int RunSet(const CommandContext& c);
int RunActuator(const CommandContext& c);
int RunReset(const CommandContext& c);
int RunUpgrade(const CommandContext& c);
int RunWatch(const CommandContext& c);
int RunRecord(const CommandContext& c);
#ifdef ZEVRIN_CLI_WITH_RELAY
int RunServe(const CommandContext& c);
#endif
#ifdef ZEVRIN_CLI_WITH_MUX
int RunPush(const CommandContext& c);
#endif

}  // namespace zevrin::cli
