# The Windows build: mingw-w64 cross compilers (cmake/toolchains/), the
# third-party libraries from scripts/windows/build-deps.sh, tests under Wine.
# docs/windows.md tells how the pieces fit. The libraries themselves are
# defined above, as for Linux; this file adds their Windows tests and the SDK.
#
# Parts that build for Windows, chosen with ZEVRIN_COMPONENTS:
#   netsdk          libzevrin-netsdk.dll, the device client and stream tests
#   player          libzevrin-playsdk.dll and the player's tests
#   windows-probe   the chain's own tests (tests/windows)
# With netsdk and player, the viewer's Win32 face zevrin.exe (viewer_win32/)
# comes along. The Linux-only parts (mux, relay, tools, the Qt viewer) are
# left out whatever the list says.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests cannot run here (use cmake/toolchains/mingw-*.cmake)")
endif()

# Test programs list their cases when ctest runs, inside its Wine session,
# not right after linking (there is no wineserver at build time).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Under Wine every test process costs a start of its own: about half a second
# for a 64-bit program, about three for a 32-bit one translated by qemu.
# With ZEVRIN_WINDOWS_TEST_PER_PROGRAM (the default) each GoogleTest program
# is one ctest test that runs all its cases in one process, instead of one
# process per case; its per-case time-out becomes the program's.
option(ZEVRIN_WINDOWS_TEST_PER_PROGRAM "One ctest test per GoogleTest program" ON)
if(ZEVRIN_WINDOWS_TEST_PER_PROGRAM)
  function(gtest_discover_tests target)
    cmake_parse_arguments(arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
      "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
      "EXTRA_ARGS;PROPERTIES;TEST_FILTER" ${ARGN})
    set(name ${arg_TEST_PREFIX}${target}${arg_TEST_SUFFIX})
    add_test(NAME ${name} COMMAND ${target} ${arg_EXTRA_ARGS})
    if(arg_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
  endfunction()
endif()

zevrin_has(windows-probe HAVE_WINDOWS_PROBE)
foreach(part mux relay tools viewer)
  zevrin_has(${part} _wanted)
  if(_wanted)
    message(STATUS "Windows build: '${part}' (Linux only) is not built for Windows")
  endif()
endforeach()

# The viewer's Win32 face, over the same core as the Qt one.
if(TARGET zevrin_viewer_core)
  enable_language(RC)
  add_subdirectory(viewer_win32)
endif()

if(ZEVRIN_BUILD_TESTS)
  add_subdirectory(tests/support)
  # Tests work on the tree's internals, as on Linux (tests/CMakeLists.txt).
  link_libraries(zevrin_internal_headers)
  if(HAVE_NETSDK)
    add_subdirectory(tests/device_client)
    add_subdirectory(tests/stream)
  endif()
  if(HAVE_PLAYER)
    add_subdirectory(tests/player)
  endif()
  add_subdirectory(tests/windows)
endif()

include(cmake/windows_sdk.cmake)
