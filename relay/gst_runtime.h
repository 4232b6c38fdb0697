// GStreamer started once per process, on first use.
#pragma once

#include <string>

namespace zevrin {

// True when GStreamer runs; false with `error` set when it cannot start or
// lacks one of the `elements` (factory names).
bool StartGstreamer(std::initializer_list<const char*> elements, std::string& error);

}  // namespace zevrin
