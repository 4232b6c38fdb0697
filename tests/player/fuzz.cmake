# libFuzzer target: hostile frames through HDMI_PLAYSDK_WriteFrame into
# players set up once per process, under ASan and UBSan. The player's sources
# are compiled into it so that they carry coverage.
get_property(zevrin_fuzz_player_sources GLOBAL PROPERTY ZEVRIN_PLAYER_SOURCES)
add_executable(zevrin_fuzz_player ${CMAKE_CURRENT_LIST_DIR}/fuzz_player.cpp ${zevrin_fuzz_player_sources})
target_include_directories(zevrin_fuzz_player PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zevrin_fuzz_player PRIVATE zevrin_headers Threads::Threads PkgConfig::FFMPEG PkgConfig::XCB
  PkgConfig::SDL2 zevrin_libyuv)
target_compile_options(zevrin_fuzz_player PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
target_link_options(zevrin_fuzz_player PRIVATE -fsanitize=fuzzer,address,undefined)
