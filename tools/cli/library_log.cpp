#include "library_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace zevrin::cli {
namespace {

constexpr std::size_t kMaxRemembered = 256;  // distinct lines; later ones are all printed

// The component's name (the "tcp" of "[tcp @ 0x...]"), without its address.
const char* ComponentName(void* object) {
    if (object == nullptr) return nullptr;
    const AVClass* cls = *static_cast<AVClass**>(object);
    return cls != nullptr && cls->item_name != nullptr ? cls->item_name(object) : nullptr;
}

void Report(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::string message(text);
    // FFmpeg ends lines itself and sometimes sends one in pieces: print only
    // what has something to say, as one line.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (message.empty()) return;
    const char* component = ComponentName(object);
    const std::string line =
        "zevrin-cli: ffmpeg" + (component ? " (" + std::string(component) + ")" : "") + ": " + message;
    // A server that stays away is tried again every second, and the tool's
    // own line says so each time: FFmpeg's own words, once is enough.
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> guard(lock);
    if (said.size() < kMaxRemembered && !said.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void RouteLibraryLog() { av_log_set_callback(Report); }

}  // namespace zevrin::cli
