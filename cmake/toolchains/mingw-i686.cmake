# 32-bit Windows (every pointer 32-bit) with mingw-w64:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake ...
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZEVRIN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
