# Include paths that follow the folders' layering.
#
# Sources include the tree's headers by folder ("mux/stream_muxer.h"), so the
# tree's root is every library's own include path, kept PRIVATE. A library
# whose headers other parts use (common, mux, relay) hands its consumers a
# folder that holds its own headers and nothing else: a program that links
# zevrin_mux can include "mux/..." but not "device_client/..." or "player/...".
#
# Code that really works on internals (tests, benchmarks, fuzz targets) links
# zevrin_internal_headers on purpose and sees the whole tree.

add_library(zevrin_internal_headers INTERFACE)
target_include_directories(zevrin_internal_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)

# zevrin_export_folder(TARGET SCOPE FOLDER): adds to TARGET's SCOPE (PUBLIC or
# INTERFACE) include path a build-tree folder that holds only a link named
# FOLDER to the source folder.
function(zevrin_export_folder target scope folder)
  set(root ${PROJECT_BINARY_DIR}/exported_headers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
