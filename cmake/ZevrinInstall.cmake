# Installed use of the libraries: the headers, pkg-config files and a CMake
# package (Zevrin::netsdk, Zevrin::playsdk), in install components that the
# Debian packages (cmake/ZevrinPackaging.cmake) are cut along:
#   netsdk, playsdk  the shared libraries (runtime packages)
#   dev              headers, .so links, pkg-config files, CMake package
#   programs         the viewer and the tools
include(CMakePackageConfigHelpers)

set(ZEVRIN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zevrin)
set(ZEVRIN_INSTALLED_LIBRARIES "")

# Installs one public library: its runtime in its own component, its .so link
# and headers (the arguments after short_name) in the dev component, and its
# pkg-config file.
function(zevrin_install_library target short_name)
  add_library(Zevrin::${short_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${short_name})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT ZevrinTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${short_name} NAMELINK_COMPONENT dev)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/include/zevrin/ OUTPUT_VARIABLE headers)
  install(FILES ${headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zevrin COMPONENT dev)
  zevrin_pkg_config_paths(pc_prefix pc_libdir pc_includedir)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${target}.pc.in ${PROJECT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${target}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY ZEVRIN_INSTALLED_LIBRARIES ${short_name})
endfunction()

# The prefix a pkg-config file names, found from its own folder so that the
# installed tree can move: as many ".." as CMAKE_INSTALL_LIBDIR/pkgconfig is
# deep (two for lib, three for lib/x86_64-linux-gnu). An absolute folder
# given by the builder is taken as it is.
function(zevrin_pkg_config_paths prefix_out libdir_out includedir_out)
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${pc_dir}")
    set(${prefix_out} "${CMAKE_INSTALL_PREFIX}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH up "/root/${pc_dir}" "/root")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(${prefix_out} "\${pcfiledir}/${up}" PARENT_SCOPE)
  endif()
  foreach(kind libdir includedir)
    string(TOUPPER ${kind} kind_upper)
    set(dir "${CMAKE_INSTALL_${kind_upper}}")
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "\${prefix}/${dir}")
    endif()
    set(${${kind}_out} "${dir}" PARENT_SCOPE)
  endforeach()
endfunction()

# The CMake package: the exported targets, and a configuration file that
# reports the libraries built into this installation as its components.
function(zevrin_install_cmake_package)
  get_property(libraries GLOBAL PROPERTY ZEVRIN_INSTALLED_LIBRARIES)
  if(NOT libraries)
    return()
  endif()
  install(EXPORT ZevrinTargets NAMESPACE Zevrin:: FILE ZevrinTargets.cmake
    DESTINATION ${ZEVRIN_CMAKE_PACKAGE_DIR} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZevrinConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ZevrinConfig.cmake
    INSTALL_DESTINATION ${ZEVRIN_CMAKE_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZevrinConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/ZevrinConfig.cmake ${PROJECT_BINARY_DIR}/ZevrinConfigVersion.cmake
    DESTINATION ${ZEVRIN_CMAKE_PACKAGE_DIR} COMPONENT dev)
endfunction()
