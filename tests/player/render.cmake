# Renderer tests; the ones that draw need an X server (DISPLAY), as Xvfb gives.
add_executable(zevrin_render_tests
  ${CMAKE_CURRENT_LIST_DIR}/render_destination_rect_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_test_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_test_picture.cpp)
target_link_libraries(zevrin_render_tests PRIVATE zevrin_player_render GTest::gtest_main)
gtest_discover_tests(zevrin_render_tests DISCOVERY_TIMEOUT 30)
