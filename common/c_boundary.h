// The guard every exported C function goes through: the C++ core may throw
// (no memory, no thread), but no exception may cross into a C caller.
// Each exported function is one line over the core:
//     int HDMI_X_Do(Handle* h) { return zevrin::wrap(X_ERROR, [&] { return DoIt(h); }); }
#pragma once

#include <type_traits>

namespace zevrin {

// Runs `body` and returns its result, or `failure` when it throws. The result
// type is the body's, so `failure` may be a literal such as nullptr.
template <typename Body>
std::invoke_result_t<Body&> wrap(std::type_identity_t<std::invoke_result_t<Body&>> failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// For functions without a result: an exception is swallowed.
template <typename Body>
void wrap(Body&& body) noexcept {
    static_assert(std::is_void_v<std::invoke_result_t<Body&>>, "use wrap(failure, body) for a result");
    try {
        body();
    } catch (...) {
    }
}

}  // namespace zevrin
