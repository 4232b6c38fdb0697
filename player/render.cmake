# The video renderer: pictures converted and scaled by libyuv (libswscale for
# the rarer layouts) and put into a child window of the caller's X11 window
# over XCB (MIT-SHM when the server has it).
add_library(zevrin_player_render OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/destination_rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_pixel_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_reply_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_image_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_renderer.cpp)
target_include_directories(zevrin_player_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zevrin_player_render PUBLIC zevrin_headers Threads::Threads PkgConfig::FFMPEG PkgConfig::XCB zevrin_libyuv)
target_link_libraries(zevrin_player_render PRIVATE zevrin_library_warnings zevrin_common)
