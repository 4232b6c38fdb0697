# Stream session tests: real sockets on 127.0.0.1 against the fake device.
if(TARGET zevrin_test_support)
  add_executable(stream_session_tests
    ${CMAKE_CURRENT_LIST_DIR}/session_lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_handshake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_timing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_tcp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_udp_test.cpp)
  target_link_libraries(stream_session_tests PRIVATE zevrin_netsdk_internal zevrin_test_support GTest::gtest_main)
  gtest_discover_tests(stream_session_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS stream)
endif()
