# Framing tests (scan, TCP dispatch, UDP reassembly, start pictures) and the
# framing fuzz target.
add_library(zevrin_stream_packet_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/packet_builder.cpp)
target_include_directories(zevrin_stream_packet_builder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zevrin_stream_packet_builder PUBLIC zevrin_headers zevrin_stream_packet)

add_executable(zevrin_framing_tests
  ${CMAKE_CURRENT_LIST_DIR}/framing_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing_tcp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framing_udp_test.cpp)
target_link_libraries(zevrin_framing_tests PRIVATE zevrin_netsdk_internal zevrin_stream_packet_builder GTest::gtest_main)
gtest_discover_tests(zevrin_framing_tests TEST_PREFIX "framing." DISCOVERY_TIMEOUT 60)

pkg_check_modules(ZEVRIN_FRAMING_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_executable(zevrin_start_pictures_tests ${CMAKE_CURRENT_LIST_DIR}/framing_start_pictures_test.cpp)
target_link_libraries(zevrin_start_pictures_tests PRIVATE zevrin_netsdk_internal zevrin_common PkgConfig::ZEVRIN_FRAMING_AVCODEC
                      GTest::gtest_main)
gtest_discover_tests(zevrin_start_pictures_tests TEST_PREFIX "start_pictures." DISCOVERY_TIMEOUT 60)

# libFuzzer target: TCP parse and UDP assembly. The framing sources are
# compiled into it so that they carry coverage.
get_property(zevrin_fuzz_framing_sources GLOBAL PROPERTY ZEVRIN_FRAMING_SOURCES)
zevrin_add_fuzz_target(framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_framing.cpp ${zevrin_fuzz_framing_sources})
