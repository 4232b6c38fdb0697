# Tests of decoding: decoders on real encoded samples (made with the ffmpeg
# command line at test time), the frame store's rules and the decode worker.
# FFmpeg comes through zevrin_player_decode (the imported target is local to
# player/).
add_library(zevrin_decode_test_samples OBJECT ${CMAKE_CURRENT_LIST_DIR}/decode_samples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/h264_picture_size.cpp)
target_include_directories(zevrin_decode_test_samples PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zevrin_decode_test_samples PUBLIC zevrin_player_decode)

# Windows programs under Wine cannot run the build machine's ffmpeg: the
# samples are made at build time from the same table and found through
# ZEVRIN_DECODE_SAMPLES.
set(decode_test_properties "")
if(WIN32)
  set(decode_samples ${CMAKE_CURRENT_BINARY_DIR}/decode-samples)
  add_custom_command(OUTPUT ${decode_samples}/complete
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_decode_samples.sh ${decode_samples}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_decode_samples.sh ${CMAKE_CURRENT_LIST_DIR}/decode_sample_recipes.inc
    COMMENT "Encoding the decoding tests' samples")
  add_custom_target(player_decode_samples DEPENDS ${decode_samples}/complete)
  set(decode_test_properties PROPERTIES ENVIRONMENT "ZEVRIN_DECODE_SAMPLES=${decode_samples}")
endif()

foreach(name video audio store worker)
  add_executable(player_decode_${name}_test ${CMAKE_CURRENT_LIST_DIR}/decode_${name}_test.cpp)
  target_link_libraries(player_decode_${name}_test PRIVATE zevrin_decode_test_samples zevrin_player_decode
    Threads::Threads GTest::gtest_main)
  gtest_discover_tests(player_decode_${name}_test DISCOVERY_TIMEOUT 60 ${decode_test_properties})
  if(WIN32)
    add_dependencies(player_decode_${name}_test player_decode_samples)
  endif()
endforeach()
