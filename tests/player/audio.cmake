# Audio output tests. The sound goes to SDL's disk driver; each test names
# its own capture file.
add_executable(zevrin_player_audio_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_pcm_ring_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_output_test.cpp)
target_link_libraries(zevrin_player_audio_tests PRIVATE zevrin_player_audio GTest::gtest_main)
gtest_discover_tests(zevrin_player_audio_tests
  PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk"
  NO_PRETTY_VALUES
  DISCOVERY_TIMEOUT 60)
