# The project version comes from include/zevrin/version.h, the one place it
# is written, so the headers and the built libraries cannot disagree.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/zevrin/version.h zevrin_version_lines
  REGEX "^#define ZEVRIN_VERSION_(MAJOR|MINOR|PATCH) ")
set(ZEVRIN_HEADER_VERSION "")
foreach(part MAJOR MINOR PATCH)
  if(NOT zevrin_version_lines MATCHES "ZEVRIN_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "include/zevrin/version.h: no ZEVRIN_VERSION_${part}")
  endif()
  list(APPEND ZEVRIN_HEADER_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN ZEVRIN_HEADER_VERSION "." ZEVRIN_HEADER_VERSION)
