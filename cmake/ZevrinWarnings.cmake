# Compiler warnings, in one place.
#  zevrin_warnings          every target of the tree (linked through link_libraries)
#  zevrin_library_warnings  the two shipped libraries' code, which also narrows nothing silently
# CI builds with ZEVRIN_WERROR=ON, so a new warning fails the build there.
option(ZEVRIN_WERROR "Treat compiler warnings as errors" OFF)

add_library(zevrin_warnings INTERFACE)
target_compile_options(zevrin_warnings INTERFACE -Wall -Wextra -Wshadow $<$<BOOL:${ZEVRIN_WERROR}>:-Werror>)

add_library(zevrin_library_warnings INTERFACE)
target_compile_options(zevrin_library_warnings INTERFACE -Wconversion)
