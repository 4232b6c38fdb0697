# The Windows build: mingw-w64 cross compilers (cmake/toolchains/), the
# third-party libraries from scripts/windows/build-deps.sh, tests under Wine.
# docs/windows.md tells how the pieces fit.
#
# Parts that build for Windows, chosen with ZEVRIN_COMPONENTS:
#   windows-probe   the chain's own tests (tests/windows)
#   player          zevrin-playsdk.dll and the player's tests (tests/player)
# The Linux-only parts (tools, viewer) are left out whatever the list says.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests cannot run here (use cmake/toolchains/mingw-*.cmake)")
endif()

# Test programs list their cases when ctest runs, inside its Wine session,
# not right after linking (there is no wineserver at build time).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

zevrin_has(windows-probe HAVE_WINDOWS_PROBE)
foreach(part netsdk tools viewer)
  zevrin_has(${part} _wanted)
  if(_wanted)
    message(STATUS "Windows build: '${part}' is not built for Windows")
  endif()
endforeach()

if(HAVE_WINDOWS_PROBE AND ZEVRIN_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()

# --- player: zevrin-playsdk.dll (GDI renderer, SDL2 sound) and its tests ---
if(HAVE_PLAYER)
  add_subdirectory(player)
  if(ZEVRIN_BUILD_TESTS)
    add_subdirectory(tests/player)
  endif()
endif()
