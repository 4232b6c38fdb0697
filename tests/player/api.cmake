# Tests of the exported player: they need every player piece, hold the screen
# and send their sound to SDL's disk driver.
if(TARGET zevrin-playsdk)
function(zevrin_player_api_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE zevrin_playsdk_internal GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=disk" RESOURCE_LOCK x_screen
    DISCOVERY_TIMEOUT 60)
endfunction()

zevrin_player_api_test(player_api_test
  ${CMAKE_CURRENT_LIST_DIR}/api_player_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_test_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_x_relay.cpp)

# Allocation failures in every step of opening a player: a program of its own,
# because it replaces the global operator new.
zevrin_player_api_test(player_allocation_failure_test
  ${CMAKE_CURRENT_LIST_DIR}/api_allocation_failure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_test_media.cpp)

# The player's fuzz inputs (seed corpus and past findings) played once each
# through the fuzz target in the ordinary suite.
add_executable(player_fuzz_replay
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_player.cpp)
target_link_libraries(player_fuzz_replay PRIVATE zevrin_playsdk_internal)
add_test(NAME player.fuzz_inputs_replay
  COMMAND player_fuzz_replay ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/player)
set_tests_properties(player.fuzz_inputs_replay PROPERTIES
  ENVIRONMENT "SDL_AUDIODRIVER=disk" RESOURCE_LOCK x_screen TIMEOUT 120)
endif()
