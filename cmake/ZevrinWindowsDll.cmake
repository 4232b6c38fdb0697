# zevrin_windows_dll(target): a public library as a Windows DLL. It exports
# what its header marks __declspec(dllexport) (C names, undecorated), and
# the linker writes the export list as a .def file beside it, from which
# other toolchains (MSVC's lib /def) make an import library of their own.
function(zevrin_windows_dll target)
  target_link_options(${target} PRIVATE -Wl,--no-undefined
    "-Wl,--output-def,$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.def")
endfunction()
