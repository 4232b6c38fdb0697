# The video renderer: pictures converted and scaled by libyuv (libswscale for
# the rarer layouts) to the stretch mode's rectangle and drawn into the
# caller's window. On Linux they go into a child window of the caller's X11
# window over XCB (MIT-SHM when the server has it); on Windows into the
# caller's HWND with GDI.
add_library(zevrin_player_render OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/argb_row_scaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/destination_rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_converter.cpp)
if(WIN32)
  target_sources(zevrin_player_render PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gdi_video_renderer.cpp)
else()
  target_sources(zevrin_player_render PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/x11_pixel_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_reply_wait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_image_buffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_renderer.cpp)
endif()
target_include_directories(zevrin_player_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zevrin_player_render PUBLIC zevrin_headers Threads::Threads PkgConfig::FFMPEG
  zevrin_player_display zevrin_libyuv)
target_link_libraries(zevrin_player_render PRIVATE zevrin_library_warnings zevrin_common)
