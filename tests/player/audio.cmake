# Audio output tests. The sound goes to SDL's disk driver; each test names
# its own capture file.
add_executable(zevrin_player_audio_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_pcm_ring_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/audio_output_test.cpp)
target_link_libraries(zevrin_player_audio_tests PRIVATE zevrin_player_audio GTest::gtest_main)
# Under Wine two of these programs opening SDL's disk device at once have
# seen one open refused (not understood yet): there they take turns.
set(audio_test_lock "")
if(WIN32)
  set(audio_test_lock RESOURCE_LOCK sdl_disk_audio)
endif()
gtest_discover_tests(zevrin_player_audio_tests
  PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk" ${audio_test_lock}
  NO_PRETTY_VALUES
  DISCOVERY_TIMEOUT 60)
