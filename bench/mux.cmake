# Record and relay: CPU per frame of the muxer (MP4, Matroska, MPEG-TS, and
# with G.711 re-encoded) and of the RTSP relay, beside decoding the same
# frames; the latency the relay adds up to an RTSP client's packet.
if(TARGET zevrin_mux AND TARGET zevrin_relay AND TARGET zevrin_test_stream)
  add_executable(zevrin_mux_bench ${CMAKE_CURRENT_LIST_DIR}/mux/record_relay_bench.cpp)
  target_link_libraries(zevrin_mux_bench PRIVATE zevrin_mux zevrin_relay zevrin_test_stream benchmark::benchmark
    Threads::Threads)
endif()
