# zevrin_library_exports(target map): only a public library's own functions
# leave it, and it links with no symbol left undefined.
# - Linux: the version script `map` (cmake/<library>.map) hides the rest.
# - Windows: the DLL exports what its header marks __declspec(dllexport)
#   (C names, undecorated), and the linker writes the export list as a .def
#   file beside it, from which other toolchains (MSVC's lib /def) make an
#   import library of their own.
function(zevrin_library_exports target map)
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-undefined
      "-Wl,--output-def,$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.def")
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
