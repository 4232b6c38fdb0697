/*
 * Writes one prefixed line per call to standard error, serialised by a function-local mutex and
 * flushed at once.
 */
#include "event_log.h"

#include <cstdio>
#include <mutex>

namespace zevrin::gateway {

void LogLine(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "zevrin-gateway: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace zevrin::gateway
