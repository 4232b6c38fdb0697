# The decode worker against FFmpeg's own single-threaded decode of the same
# 1080p25 H.264 stream.
if(TARGET zevrin_player_decode)
  add_executable(zevrin_decode_bench ${CMAKE_CURRENT_LIST_DIR}/decode/decode_worker_bench.cpp)
  target_link_libraries(zevrin_decode_bench PRIVATE zevrin_player_decode Threads::Threads benchmark::benchmark)
endif()
