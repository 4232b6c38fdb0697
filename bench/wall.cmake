# The wall of live views: how many 1080p25 streams `zevrin --wall` shows at
# full frame rate. A counter of the pictures the X server receives per
# window (DAMAGE extension) and a script that runs devices and the wall.
pkg_check_modules(BENCH_XCB_DAMAGE IMPORTED_TARGET xcb xcb-damage)
if(BENCH_XCB_DAMAGE_FOUND)
  add_executable(wall_damage_counter ${CMAKE_CURRENT_LIST_DIR}/wall/damage_counter.cpp)
  target_link_libraries(wall_damage_counter PRIVATE PkgConfig::BENCH_XCB_DAMAGE)
endif()
