# Receive throughput of a live stream over loopback TCP, beside a plain
# socket read loop of the same bytes.
if(TARGET zevrin_netsdk_internal)
  add_executable(bench_stream_receive ${CMAKE_CURRENT_LIST_DIR}/stream_receive/stream_receive_bench.cpp)
  target_link_libraries(bench_stream_receive PRIVATE zevrin-netsdk zevrin_stream_packet benchmark::benchmark Threads::Threads)
endif()
