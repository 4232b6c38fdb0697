/*
 * The file is opened once, in the constructor. Each sent() call appends one line and flushes it.
 * Negative numbers, which MediaFrame uses when a frame has no picture number, are skipped.
 */
#include "send_time_log.h"

#include <chrono>

namespace zevrin::device {

SendTimeLog::SendTimeLog(const std::string& path) {
    if (!path.empty()) file_.reset(std::fopen(path.c_str(), "a"));
}

void SendTimeLog::sent(int64_t number) {
    if (!file_ || number < 0) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::fprintf(file_.get(), "%lld %lld\n", static_cast<long long>(number), static_cast<long long>(now));
    std::fflush(file_.get());  // read while the stream runs
}

}  // namespace zevrin::device
