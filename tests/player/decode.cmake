# Tests of decoding: decoders on real encoded samples (made with the ffmpeg
# command line at test time), the frame store's rules and the decode worker.
# FFmpeg comes through zevrin_player_decode (the imported target is local to
# player/).
add_library(zevrin_decode_test_samples OBJECT ${CMAKE_CURRENT_LIST_DIR}/decode_samples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/h264_picture_size.cpp)
target_include_directories(zevrin_decode_test_samples PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zevrin_decode_test_samples PUBLIC zevrin_player_decode)

foreach(name video audio store worker)
  add_executable(player_decode_${name}_test ${CMAKE_CURRENT_LIST_DIR}/decode_${name}_test.cpp)
  target_link_libraries(player_decode_${name}_test PRIVATE zevrin_decode_test_samples zevrin_player_decode
    Threads::Threads GTest::gtest_main)
  gtest_discover_tests(player_decode_${name}_test DISCOVERY_TIMEOUT 60)
endforeach()
