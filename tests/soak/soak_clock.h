// Milliseconds since the soak client started, on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace zevrin::soak {

inline int64_t NowMs() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zevrin::soak
