// Log lines on stderr, one per event, safe from any thread.
#pragma once

#include <cstdarg>

namespace zevrin::device {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zevrin::device
