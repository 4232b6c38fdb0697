# Record and relay: CPU per frame of the muxer (MP4, Matroska, MPEG-TS, and
# with G.711 re-encoded) and of the RTSP relay, beside decoding the same
# frames; the latency the relay adds up to an RTSP client's packet.
if(TARGET zevrin_mux AND TARGET zevrin_relay AND TARGET zevrin_device_core)
  add_executable(zevrin_mux_bench
    ${CMAKE_CURRENT_LIST_DIR}/mux/record_relay_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/mux/test_stream.cpp)
  target_include_directories(zevrin_mux_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/mux)
  target_link_libraries(zevrin_mux_bench PRIVATE zevrin_mux zevrin_relay zevrin_device_core benchmark::benchmark
    Threads::Threads)
endif()
