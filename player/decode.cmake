# Decoding: the frame store, the decode worker and the FFmpeg decoders.
add_library(zevrin_player_decode OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/frame_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_size_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_decoder.cpp)
target_include_directories(zevrin_player_decode PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zevrin_player_decode PUBLIC zevrin_headers Threads::Threads PkgConfig::FFMPEG)
target_link_libraries(zevrin_player_decode PRIVATE zevrin_library_warnings zevrin_common)
