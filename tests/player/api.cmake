# Needs every player piece.
if(TARGET zevrin-playsdk)
add_executable(player_api_test
  ${CMAKE_CURRENT_LIST_DIR}/api_player_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_test_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_x_relay.cpp)
target_link_libraries(player_api_test PRIVATE zevrin_playsdk_internal GTest::gtest_main)
gtest_discover_tests(player_api_test
  PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk" RESOURCE_LOCK x_screen
  DISCOVERY_TIMEOUT 60)
endif()

# Allocation failures in every step of opening a player: a program of its own,
# because it replaces the global operator new.
if(TARGET zevrin-playsdk)
add_executable(player_allocation_failure_test
  ${CMAKE_CURRENT_LIST_DIR}/api_allocation_failure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_test_media.cpp)
target_link_libraries(player_allocation_failure_test PRIVATE zevrin_playsdk_internal GTest::gtest_main)
gtest_discover_tests(player_allocation_failure_test
  PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk" RESOURCE_LOCK x_screen
  DISCOVERY_TIMEOUT 60)
endif()

# The player's fuzz inputs (seed corpus and past findings) played once each
# through the fuzz target in the ordinary suite.
if(TARGET zevrin-playsdk)
add_executable(player_fuzz_replay
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_player.cpp)
target_link_libraries(player_fuzz_replay PRIVATE zevrin_playsdk_internal)
add_test(NAME player.fuzz_inputs_replay
  COMMAND player_fuzz_replay ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/player)
set_tests_properties(player.fuzz_inputs_replay PROPERTIES
  ENVIRONMENT "SDL_AUDIODRIVER=disk" RESOURCE_LOCK x_screen TIMEOUT 120)
endif()
