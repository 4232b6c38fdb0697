# The stream session: exported start/stop, the worker with its PLAY
# handshake and receive loops.
target_sources(zevrin_stream PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stream_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_handshake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receive_loops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_port.cpp)
