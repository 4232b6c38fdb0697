# Audio output: the PCM ring and the SDL2 sound device.
add_library(zevrin_player_audio OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/pcm_ring.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sdl_audio_subsystem.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_output.cpp)
target_include_directories(zevrin_player_audio PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zevrin_player_audio PUBLIC zevrin_headers Threads::Threads zevrin_player_sdl2)
target_link_libraries(zevrin_player_audio PRIVATE zevrin_library_warnings zevrin_common)
