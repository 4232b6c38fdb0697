# Debian packages, one per install component (cmake/ZevrinInstall.cmake):
#   libzevrin-netsdk1, libzevrin-playsdk1  the shared libraries
#   libzevrin-dev                          headers, .so links, pkg-config, CMake package
#   zevrin                                 the viewer, zevrin-device, zevrin-cli and
#                                          zevrin-gateway (its example configuration
#                                          is a conffile, its systemd unit ships too)
# Build them with `cmake --build build --target package` or
# `cd build && cpack -G DEB`; configure with -DCMAKE_INSTALL_PREFIX=/usr so
# that the libraries land in Debian's multiarch folder.
get_property(zevrin_libraries GLOBAL PROPERTY ZEVRIN_INSTALLED_LIBRARIES)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zevrin)
set(CPACK_PACKAGE_VENDOR "Zevrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer and client libraries for network HDMI encoders")
set(CPACK_PACKAGE_CONTACT "Zevrin maintainers <maintainers@users.noreply.c-seed-567b8421.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Dependencies on system libraries come from dpkg-shlibdeps; the libraries
# of this project are found in their build folders and named explicitly.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
# The dev and program packages name the library packages of this version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(zevrin_runtime_components "")
foreach(library IN LISTS zevrin_libraries)
  string(TOUPPER ${library} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME libzevrin-${library}1)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "Zevrin ${library} shared library")
  get_target_property(library_dir zevrin-${library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
  list(APPEND zevrin_runtime_components ${library})
endforeach()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzevrin-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Zevrin libraries: headers, pkg-config files and CMake package")
set(CPACK_COMPONENT_DEV_DEPENDS ${zevrin_runtime_components})

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zevrin)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "Zevrin viewer, virtual device, command-line client and gateway service")
set(CPACK_COMPONENT_PROGRAMS_DEPENDS ${zevrin_runtime_components})
if(TARGET zevrin_relay)
  # zevrin-cli serve loads these GStreamer elements at run time, where
  # dpkg-shlibdeps cannot see them: appsrc, the RTP payloaders, the parsers;
  # zevrin-gateway's WHEP also webrtcbin's ICE (gstreamer1.0-nice).
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice")
  # zevrin-gateway's service reports to systemd (sd_notify) when it runs under it;
  # its `transcode: h264` needs x264enc (ugly).
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "systemd, gstreamer1.0-plugins-ugly")
endif()

# Files under /etc that dpkg keeps as the site edited them (conffiles).
get_property(zevrin_conffiles GLOBAL PROPERTY ZEVRIN_CONFFILES)
if(zevrin_conffiles)
  list(JOIN zevrin_conffiles "\n" zevrin_conffile_lines)
  file(WRITE ${CMAKE_BINARY_DIR}/deb-programs/conffiles "${zevrin_conffile_lines}\n")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb-programs/conffiles)
endif()

set(CPACK_COMPONENTS_ALL ${zevrin_runtime_components})
if(zevrin_runtime_components)
  list(APPEND CPACK_COMPONENTS_ALL dev)
endif()
if(HAVE_TOOLS OR HAVE_VIEWER)
  list(APPEND CPACK_COMPONENTS_ALL programs)
endif()
include(CPack)
