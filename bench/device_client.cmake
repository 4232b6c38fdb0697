# Device client benchmarks: a configuration round trip on loopback and the
# firmware upload against a raw socket copy of the same bytes.
if(TARGET zevrin_netsdk_internal)
  add_executable(device_client_bench
    ${CMAKE_CURRENT_LIST_DIR}/device_client/device_client_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fake_device.cpp)
  target_include_directories(device_client_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(device_client_bench PRIVATE zevrin_netsdk_internal benchmark::benchmark)
endif()
