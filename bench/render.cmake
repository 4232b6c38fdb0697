# Video renderer: CPU time per picture drawn into a 1000x560 rectangle.
if(TARGET zevrin_player_render)
  add_executable(zevrin_render_bench
    ${CMAKE_CURRENT_LIST_DIR}/render/render_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/player/render_test_picture.cpp)
  target_include_directories(zevrin_render_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/player)
  target_link_libraries(zevrin_render_bench PRIVATE zevrin_player_render benchmark::benchmark)
endif()
