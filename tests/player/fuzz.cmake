# libFuzzer target: hostile frames through HDMI_PLAYSDK_WriteFrame into
# players set up once per process. The player's sources are compiled into it
# so that they carry coverage.
get_property(zevrin_fuzz_player_sources GLOBAL PROPERTY ZEVRIN_PLAYER_SOURCES)
zevrin_add_fuzz_target(player
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_player.cpp ${zevrin_fuzz_player_sources}
  LIBRARIES Threads::Threads PkgConfig::FFMPEG PkgConfig::XCB PkgConfig::SDL2 zevrin_libyuv)
