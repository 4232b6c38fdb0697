# Device client benchmarks: a configuration round trip on loopback and the
# firmware upload against a raw socket copy of the same bytes.
if(TARGET zevrin_netsdk_internal)
  add_executable(device_client_bench ${CMAKE_CURRENT_LIST_DIR}/device_client/device_client_bench.cpp)
  target_link_libraries(device_client_bench PRIVATE zevrin_netsdk_internal zevrin_test_support benchmark::benchmark)
endif()
