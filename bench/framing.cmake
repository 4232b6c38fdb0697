# Stream framing throughput: TCP parse of a realistic stream and resync over
# noise, each beside memcpy and memchr over the same bytes.
if(TARGET zevrin_netsdk_internal)
  add_executable(framing_bench
    ${CMAKE_CURRENT_LIST_DIR}/framing/framing_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/framing/stream_bytes.cpp)
  target_link_libraries(framing_bench PRIVATE zevrin_netsdk_internal zevrin_stream_packet benchmark::benchmark)
endif()
