# The player pipeline end to end: stream receiver, player, decoder, renderer.
if(TARGET zevrin-playsdk AND TARGET zevrin-netsdk)
  add_executable(player_pipeline_bench
    ${CMAKE_CURRENT_LIST_DIR}/player/pipeline_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player/local_stream_sender.cpp)
  target_include_directories(player_pipeline_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(player_pipeline_bench PRIVATE zevrin_playsdk_internal zevrin-netsdk zevrin_stream_packet
    benchmark::benchmark)
endif()
# Display latency: WriteFrame at 25 fps -> the picture read back from the X
# server, beside the decode-only time of the same frames.
if(TARGET zevrin-playsdk)
  add_executable(player_latency_bench
    ${CMAKE_CURRENT_LIST_DIR}/player/latency_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player/local_stream_sender.cpp)
  target_include_directories(player_latency_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(player_latency_bench PRIVATE zevrin-playsdk zevrin_stream_packet zevrin_common PkgConfig::FFMPEG
    PkgConfig::XCB benchmark::benchmark)
endif()
