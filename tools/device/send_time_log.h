// The other half of `zevrin-device --clock`: when each stamped picture left
// the device, on this machine's wall clock, as lines "NUMBER MICROS"
// (the picture's number, CLOCK_REALTIME in microseconds) appended to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zevrin::device {

class SendTimeLog {
public:
    // Appends to `path`; an empty path, or one that cannot be opened, logs nothing.
    explicit SendTimeLog(const std::string& path);
    // Picture `number` was sent now.
    void sent(int64_t number);

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace zevrin::device
