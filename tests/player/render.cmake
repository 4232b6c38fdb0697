# Renderer tests. The rectangle computation and the row scaler are pure; the window tests need an
# X server (DISPLAY, as Xvfb gives) and read pixels back from the screen, so
# they hold the screen (RESOURCE_LOCK x_screen, as every test that reads
# pixels back does): another window over ours would change what we read.
add_executable(zevrin_render_rect_tests ${CMAKE_CURRENT_LIST_DIR}/render_destination_rect_test.cpp)
target_link_libraries(zevrin_render_rect_tests PRIVATE zevrin_player_render GTest::gtest_main)
gtest_discover_tests(zevrin_render_rect_tests DISCOVERY_TIMEOUT 30)

add_executable(zevrin_render_scaler_tests ${CMAKE_CURRENT_LIST_DIR}/render_argb_scaler_test.cpp)
target_link_libraries(zevrin_render_scaler_tests PRIVATE zevrin_player_render zevrin_test_support GTest::gtest_main)
gtest_discover_tests(zevrin_render_scaler_tests DISCOVERY_TIMEOUT 30)

add_executable(zevrin_render_converter_tests ${CMAKE_CURRENT_LIST_DIR}/render_picture_converter_test.cpp)
target_link_libraries(zevrin_render_converter_tests PRIVATE zevrin_player_render zevrin_test_support GTest::gtest_main)
gtest_discover_tests(zevrin_render_converter_tests DISCOVERY_TIMEOUT 30)

if(WIN32)
  return()  # the GDI renderer's window tests: windows.cmake
endif()
add_executable(zevrin_render_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/render_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_test_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_x_relay.cpp)
target_link_libraries(zevrin_render_window_tests PRIVATE zevrin_player_render zevrin_test_picture GTest::gtest_main)
gtest_discover_tests(zevrin_render_window_tests DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK x_screen)
