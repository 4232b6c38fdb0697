// The guard every exported C function goes through: the C++ core may throw
// (no memory, no thread), but no exception may cross into a C caller.
#pragma once

#include <type_traits>

namespace zevrin {

// Runs `body` and returns its result, or `failure` when it throws.
template <typename Result, typename Body>
Result wrap(Result failure, Body&& body) noexcept {
    try {
        return static_cast<Result>(body());
    } catch (...) {
        return failure;
    }
}

// For functions without a result: an exception is swallowed.
template <typename Body>
void wrap(Body&& body) noexcept {
    static_assert(std::is_void_v<decltype(body())>, "use wrap(failure, body) for a result");
    try {
        body();
    } catch (...) {
    }
}

}  // namespace zevrin
