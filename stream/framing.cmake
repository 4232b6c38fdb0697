# Stream framing: packet scan, TCP dispatch, UDP reassembly, start pictures.
set(ZEVRIN_FRAMING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stream_framing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_info_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_pictures_data.cpp)
target_sources(zevrin_stream PRIVATE ${ZEVRIN_FRAMING_SOURCES})
# The fuzz target compiles these itself, with coverage instrumentation.
set_property(GLOBAL PROPERTY ZEVRIN_FRAMING_SOURCES ${ZEVRIN_FRAMING_SOURCES})
