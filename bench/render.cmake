# Video renderer: CPU time per picture drawn into windows of real sizes, and
# the scaling methods side by side on the same pictures and rectangles.
if(TARGET zevrin_player_render)
  pkg_check_modules(ZEVRIN_BENCH_XCB_RENDER IMPORTED_TARGET xcb-render xcb-shm)
  add_executable(zevrin_render_bench
    ${CMAKE_CURRENT_LIST_DIR}/render/render_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render/scaling_methods_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player/local_stream_sender.cpp)
  target_include_directories(zevrin_render_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/player)
  target_link_libraries(zevrin_render_bench PRIVATE zevrin_player_render zevrin_test_picture zevrin_stream_packet
    zevrin_common benchmark::benchmark)
  if(ZEVRIN_BENCH_XCB_RENDER_FOUND)
    target_compile_definitions(zevrin_render_bench PRIVATE ZEVRIN_BENCH_HAVE_XCB_RENDER)
    target_link_libraries(zevrin_render_bench PRIVATE PkgConfig::ZEVRIN_BENCH_XCB_RENDER)
  endif()
endif()
