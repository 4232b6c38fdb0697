# The player's tests in the Windows build, run under Wine (ctest runs the
# programs through the toolchain's emulator): decoding, on samples the build
# machine's ffmpeg makes at build time; the sound output on SDL's disk
# driver; the GDI renderer and the exported functions in real windows on the
# Wine session's X server, the pixels read back from that server; and the
# DLL's export list.
link_libraries(zevrin_internal_headers)
include(${CMAKE_CURRENT_SOURCE_DIR}/decode.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/audio.cmake)

if(NOT TARGET zevrin_test_picture)
  add_library(zevrin_test_picture STATIC ${PROJECT_SOURCE_DIR}/tests/support/render_test_picture.cpp)
  target_include_directories(zevrin_test_picture PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(zevrin_test_picture PUBLIC zevrin_internal_headers PkgConfig::FFMPEG)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/render.cmake)

# Windows on the X server: their pixels are grabbed from it with
# ImageMagick's import, which the test programs start (Wine runs Linux
# programs too) with the test's folder for its output.
add_library(zevrin_gdi_test_window STATIC ${CMAKE_CURRENT_LIST_DIR}/gdi_test_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_snapshot.cpp)
target_link_libraries(zevrin_gdi_test_window PUBLIC zevrin_test_picture gdi32 user32)
set(gdi_test_environment "ZEVRIN_DECODE_SAMPLES=${decode_samples}")

# The renderer itself, with test pictures.
add_executable(player_gdi_render_test ${CMAKE_CURRENT_LIST_DIR}/gdi_render_test.cpp)
target_link_libraries(player_gdi_render_test PRIVATE zevrin_player_render zevrin_gdi_test_window GTest::gtest_main)
gtest_discover_tests(player_gdi_render_test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
  PROPERTIES RESOURCE_LOCK x_screen ENVIRONMENT "${gdi_test_environment}")

if(TARGET zevrin-playsdk)
  # The exported functions, through the DLL as a program uses it.
  add_executable(player_api_windows_test ${CMAKE_CURRENT_LIST_DIR}/api_windows_test.cpp)
  target_link_libraries(player_api_windows_test PRIVATE zevrin-playsdk zevrin_decode_test_samples
    zevrin_gdi_test_window GTest::gtest_main)
  add_dependencies(player_api_windows_test player_decode_samples)
  gtest_discover_tests(player_api_windows_test DISCOVERY_TIMEOUT 60
    PROPERTIES RESOURCE_LOCK x_screen ENVIRONMENT "${gdi_test_environment}")

  include(${PROJECT_SOURCE_DIR}/cmake/ZevrinExports.cmake)
  add_test(NAME player.dll_exports
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check_dll.sh ${ZEVRIN_MINGW_TRIPLE}-objdump
            $<TARGET_FILE:zevrin-playsdk> ${ZEVRIN_PLAYSDK_EXPORTS})
endif()
