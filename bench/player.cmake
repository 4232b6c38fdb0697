# The player pipeline end to end: stream receiver, player, decoder, renderer.
if(TARGET zevrin-playsdk AND TARGET zevrin-netsdk)
  add_executable(player_pipeline_bench
    ${CMAKE_CURRENT_LIST_DIR}/player/pipeline_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player/local_stream_sender.cpp)
  target_include_directories(player_pipeline_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(player_pipeline_bench PRIVATE zevrin_playsdk_internal zevrin-netsdk benchmark::benchmark)
endif()
