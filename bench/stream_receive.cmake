# Receive throughput of a live stream over loopback TCP, beside a plain
# socket read loop of the same bytes.
if(TARGET zevrin_netsdk_internal)
  add_executable(bench_stream_receive ${CMAKE_CURRENT_LIST_DIR}/stream_receive/stream_receive_bench.cpp)
  target_link_libraries(bench_stream_receive PRIVATE zevrin-netsdk benchmark::benchmark Threads::Threads)
  # The fake device writes packets with the wire constants of stream/packet_header.h.
  target_include_directories(bench_stream_receive PRIVATE ${PROJECT_SOURCE_DIR})
endif()
