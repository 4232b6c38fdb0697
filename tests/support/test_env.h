// Setting the process environment from a test, on POSIX and Windows alike
// (SDL reads its drivers' settings there; mingw's C library has no setenv).
#pragma once

#include <cstdlib>

namespace zevrin::test {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);  // the C library's copy and the Windows environment both
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

}  // namespace zevrin::test
