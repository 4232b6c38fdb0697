// The live stream part of zevrin-cli: options, and one run of the stream
// that counts and prints what arrives and hands every callback on.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "cli_common.h"

namespace zevrin {
class StreamConsumer;
}

namespace zevrin::cli {

struct StreamOptions {
    bool udp = false;
    long long seconds = 0;                 // 0: until interrupted
    std::string positional;                // record: the output file; push: the URL
    std::string listenHost = "127.0.0.1";  // serve
    int listenPort = 8554;                 // serve; 0 picks a free port
    std::string path = "/live";            // serve
};

// What a command takes besides --udp, --tcp and --seconds N.
struct StreamSyntax {
    const char* positional = nullptr;  // e.g. "an output file"; null: none
    bool serve = false;                // --listen ADDR:PORT and --path /PATH
};

// Parses the command's words. Returns -1 when they are fine, else the exit
// code of the usage error it printed.
int ParseStreamOptions(const CommandContext& c, const char* name, const StreamSyntax& syntax, StreamOptions& o);

struct StreamHooks {
    FILE* raw = nullptr;                         // record: the Annex B video goes here
    zevrin::StreamConsumer* consumer = nullptr;  // gets every callback as well
    bool everySecond = true;                     // print the counts of every second
    std::function<bool()> done;                  // ends the run early when it answers true
    bool doneCountsSeconds = false;              // --seconds is done's to count, not the clock's
};

// Receives the stream until --seconds pass, Ctrl-C, or hooks.done(); prints
// its events, descriptions and totals. The exit code.
int RunStream(const CommandContext& c, const StreamOptions& o, const StreamHooks& hooks);

// printf to stdout, flushed, one writer at a time (callbacks print too).
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` and a newline, the same way (the muxer's and the relay's notices).
void PrintLine(const std::string& text);

}  // namespace zevrin::cli
