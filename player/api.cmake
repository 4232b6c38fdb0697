add_library(zevrin_player_api OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/player_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playsdk_api.cpp)
target_include_directories(zevrin_player_api PRIVATE ${PROJECT_SOURCE_DIR})
# The exported functions are defined here (a DLL's exports on Windows).
target_compile_definitions(zevrin_player_api PRIVATE ZEVRIN_PLAYSDK_BUILDING)
target_link_libraries(zevrin_player_api PUBLIC zevrin_headers Threads::Threads
  PkgConfig::FFMPEG zevrin_player_display zevrin_player_sdl2)
target_link_libraries(zevrin_player_api PRIVATE zevrin_library_warnings zevrin_common)
