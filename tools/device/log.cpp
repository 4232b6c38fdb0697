/*
 * Formats a printf-style message into a 1024-byte buffer, cutting longer text. It prefixes the UTC
 * time of day with milliseconds and writes the line to stderr. A mutex keeps lines from concurrent
 * threads apart.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace zevrin::device {

void Log(const char* format, ...) {
    static std::mutex mutex;
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%02d:%02d:%02d.%03d zevrin-device: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, millis, message);
    std::fflush(stderr);
}

}  // namespace zevrin::device
