# The Windows SDK of one architecture: in a Windows build folder,
#   cpack -G ZIP        (or: cmake --build <folder> --target package)
# makes zevrin-sdk-<version>-<win32|win64>.zip with
#   bin/      libzevrin-netsdk.dll, libzevrin-playsdk.dll
#   lib/      their import libraries (libzevrin-*.dll.a, for mingw and clang)
#             and export lists (zevrin-*.def, for MSVC: lib /def:... /machine:x86)
#             the CMake package (lib/cmake/Zevrin) and pkg-config files
#   include/  zevrin/netsdk.h, playsdk.h, stream_params.h, version.h
#   licenses/ of the libraries built into the DLLs (FFmpeg: LGPL 2.1, SDL2, libyuv)
#   README.txt
#   bin/zevrin.exe, the viewer
# and `cpack -G NSIS` (or the target installer) the viewer's installer,
# zevrin-<version>-<win32|win64>-setup.exe (windows-installer-options.cmake.in).
# The libraries install themselves (zevrin_install_library); this adds the
# rest. scripts/test.sh windows makes both architectures' zips.
get_property(zevrin_sdk_libraries GLOBAL PROPERTY ZEVRIN_INSTALLED_LIBRARIES)
foreach(library IN LISTS zevrin_sdk_libraries)
  install(FILES "$<TARGET_FILE_DIR:zevrin-${library}>/$<TARGET_FILE_BASE_NAME:zevrin-${library}>.def"
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endforeach()
zevrin_install_cmake_package()

install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows-sdk-readme.txt DESTINATION . RENAME README.txt)
# The third-party licences, from the sources build-deps.sh built.
if(ZEVRIN_WINDOWS_DEPS_PREFIX AND TARGET zevrin-playsdk)
  file(GLOB zevrin_sdk_licences
    "${ZEVRIN_WINDOWS_DEPS_PREFIX}/../src/ffmpeg_*/COPYING.LGPLv2.1"
    "${ZEVRIN_WINDOWS_DEPS_PREFIX}/../src/ffmpeg_*/LICENSE.md")
  install(FILES ${zevrin_sdk_licences} DESTINATION licenses/ffmpeg)
  file(GLOB zevrin_sdk_licences "${ZEVRIN_WINDOWS_DEPS_PREFIX}/../src/libsdl2_*/LICENSE.txt")
  install(FILES ${zevrin_sdk_licences} DESTINATION licenses/sdl2)
  file(GLOB zevrin_sdk_licences "${ZEVRIN_WINDOWS_DEPS_PREFIX}/../src/libyuv_*/LICENSE")
  install(FILES ${zevrin_sdk_licences} DESTINATION licenses/libyuv)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zevrin_sdk_arch win32)
else()
  set(zevrin_sdk_arch win64)
endif()
if(TARGET zevrin)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(zevrin_nsis_install_root "$PROGRAMFILES")
  else()
    set(zevrin_nsis_install_root "$PROGRAMFILES64")
  endif()
  set(zevrin_viewer_icon ${PROJECT_BINARY_DIR}/viewer_win32/zevrin.ico)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-installer-options.cmake.in
    ${PROJECT_BINARY_DIR}/CPackProjectOptions.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectOptions.cmake)
  add_custom_target(installer
    COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS zevrin zevrin-netsdk zevrin-playsdk
    COMMENT "Making the viewer's installer"
    VERBATIM)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zevrin-sdk)
set(CPACK_PACKAGE_VENDOR "Zevrin")
set(CPACK_PACKAGE_FILE_NAME zevrin-sdk-${PROJECT_VERSION}-${zevrin_sdk_arch})
set(CPACK_STRIP_FILES ON)
include(CPack)
