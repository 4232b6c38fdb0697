# Shared part of the mingw-w64 cross toolchains. The including file sets
# ZEVRIN_MINGW_TRIPLE (i686-w64-mingw32 or x86_64-w64-mingw32) first.
#
# The "-posix" compilers use the winpthreads thread model: std::thread,
# std::mutex and std::condition_variable work; the default "-win32" ones
# have none of them with GCC 12.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

set(CMAKE_C_COMPILER ${ZEVRIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEVRIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEVRIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZEVRIN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEVRIN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and from the prefix that
# scripts/windows/build-deps.sh fills (FFmpeg, SDL2, GoogleTest); programs
# (ffmpeg, pkg-config, the code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEVRIN_MINGW_TRIPLE})
# The prefix comes as a cache variable or from the environment (try_compile
# projects see the environment, not the cache).
if(NOT ZEVRIN_WINDOWS_DEPS_PREFIX AND DEFINED ENV{ZEVRIN_WINDOWS_DEPS_PREFIX})
  set(ZEVRIN_WINDOWS_DEPS_PREFIX $ENV{ZEVRIN_WINDOWS_DEPS_PREFIX})
endif()
if(ZEVRIN_WINDOWS_DEPS_PREFIX)
  set(ENV{ZEVRIN_WINDOWS_DEPS_PREFIX} ${ZEVRIN_WINDOWS_DEPS_PREFIX})
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZEVRIN_WINDOWS_DEPS_PREFIX})
  # pkg-config reads only the prefix's .pc files, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${ZEVRIN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
# The prefix holds static libraries only: pkg_check_modules answers with
# their private dependencies too (FFmpeg's bcrypt, SDL2's winmm, ...).
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments pkg-config gets first")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the programs and libraries: -static links libgcc,
# libstdc++ and winpthread in (the Windows system libraries stay DLL imports:
# mingw ships them only as import libraries).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -static)
endforeach()

# ctest and gtest_discover_tests run the programs under Wine.
get_filename_component(_zevrin_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_zevrin_root}/scripts/windows/wine-exec.sh")
unset(_zevrin_root)
