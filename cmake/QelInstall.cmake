# How the system installs: the layout under the prefix, the helpers each
# folder calls beside its targets, and (qel_finish_install, after every
# folder) the CMake package, the pkg-config file and the Debian packages.
#
#   <prefix>/bin                programs
#   <prefix>/lib                shared libraries (found by the programs through
#                               their RUNPATH $ORIGIN/../lib)
#   <prefix>/include/qel        public headers, root-relative as in the tree
#   <prefix>/lib/cmake/QEL      find_package(QEL): targets QEL::<library>
#   <prefix>/lib/pkgconfig      qelutilities.pc
#   <prefix>/share/qel          data the libraries read at run time, found from
#                               their own folder (shared/install_layout.h):
#                               qelresource/ (catalogs), help/, seed/
#
# The build tree has the same data folder (build/share/qel), so a library
# finds its data by one rule in both trees.
#
# Components, one Debian package each: libs (libqel), gui (libqel-gtk), dev
# (libqel-dev), programs (qel-tools), server (hollin-server).

include_guard(GLOBAL)

set(QEL_INSTALL_BINDIR bin)
set(QEL_INSTALL_LIBDIR lib)
set(QEL_INSTALL_INCLUDEDIR include/qel)
# Must match kDataFolder in shared/install_layout.h.
set(QEL_INSTALL_DATADIR share/qel)
set(QEL_INSTALL_CMAKEDIR ${QEL_INSTALL_LIBDIR}/cmake/QEL)
set(QEL_BUILD_DATADIR ${CMAKE_BINARY_DIR}/${QEL_INSTALL_DATADIR})

# Include directories of an exported target: the source root while building,
# include/qel once installed.
function(_qel_install_interface_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    return()
  endif()
  set(fixed "")
  foreach(dir IN LISTS dirs)
    if(dir STREQUAL PROJECT_SOURCE_DIR)
      list(APPEND fixed "$<BUILD_INTERFACE:${dir}>" "$<INSTALL_INTERFACE:${QEL_INSTALL_INCLUDEDIR}>")
    else()
      list(APPEND fixed "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES fixed)
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${fixed}")
endfunction()

# qel_install_library(<target> [HEADERS h...]): a library host applications
# link, exported as QEL::<target>, with its public headers (in the calling
# folder) under include/qel/<folder>/.
function(qel_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  _qel_install_interface_includes(${target})
  install(TARGETS ${target} EXPORT QELTargets
    LIBRARY DESTINATION ${QEL_INSTALL_LIBDIR} COMPONENT libs)
  if(ARG_HEADERS)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    install(FILES ${ARG_HEADERS} DESTINATION ${QEL_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
  endif()
  set_property(GLOBAL APPEND PROPERTY QEL_INSTALLED_TARGETS ${target})
endfunction()

# qel_install_headers(h...): further public headers of the calling folder.
function(qel_install_headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${ARGN} DESTINATION ${QEL_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
endfunction()

# qel_install_module(<target> [COMPONENT c]): a shared library loaded by file
# name at run time (a dialog backend, a host's add-in), installed beside the
# others but not linked by hosts.
function(qel_install_module target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT libs)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${QEL_INSTALL_LIBDIR} COMPONENT ${ARG_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY QEL_INSTALLED_TARGETS ${target})
endfunction()

# qel_install_program(<target> COMPONENT programs|server)
function(qel_install_program target)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT programs)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${QEL_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY QEL_INSTALLED_TARGETS ${target})
endfunction()

# After every folder: the CMake package, pkg-config, man pages, the unit and
# the Debian packages.
function(qel_finish_install)
  include(CMakePackageConfigHelpers)
  set(pkg ${PROJECT_SOURCE_DIR}/packaging)

  install(EXPORT QELTargets NAMESPACE QEL:: DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT dev)
  configure_package_config_file(${pkg}/QELConfig.cmake.in ${PROJECT_BINARY_DIR}/packaging/QELConfig.cmake
    INSTALL_DESTINATION ${QEL_INSTALL_CMAKEDIR}
    PATH_VARS QEL_INSTALL_INCLUDEDIR QEL_INSTALL_DATADIR)
  # 0.x: a new minor version may change the interface.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/QELConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/QELConfig.cmake ${PROJECT_BINARY_DIR}/packaging/QELConfigVersion.cmake
    DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT dev)

  configure_file(${pkg}/qelutilities.pc.in ${PROJECT_BINARY_DIR}/packaging/qelutilities.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/qelutilities.pc
    DESTINATION ${QEL_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  foreach(page qelhost gxadmin QELconfig hollin-server)
    configure_file(${pkg}/man/${page}.1.in ${PROJECT_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
    set(component programs)
    if(page STREQUAL "hollin-server")
      set(component server)
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/man/${page}.1 DESTINATION share/man/man1 COMPONENT ${component})
  endforeach()
  # bash-completion loads a file by the command's name.
  foreach(program qelhost gxadmin)
    install(FILES ${PROJECT_SOURCE_DIR}/scripts/qel-completion.bash
      DESTINATION share/bash-completion/completions RENAME ${program} COMPONENT programs)
  endforeach()

  _qel_debian_packages()
endfunction()

# The Debian packages.
function(_qel_debian_packages)
  set(pkg ${PROJECT_SOURCE_DIR}/packaging)
  # Where the packages install; the unit names the server's path under it.
  set(QEL_PACKAGE_PREFIX /usr)
  configure_file(${pkg}/hollin-server.service.in ${PROJECT_BINARY_DIR}/packaging/hollin-server.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/hollin-server.service
    DESTINATION ${QEL_INSTALL_LIBDIR}/systemd/system COMPONENT server)
  install(FILES ${pkg}/hollin-server.sysusers
    DESTINATION ${QEL_INSTALL_LIBDIR}/sysusers.d RENAME hollin-server.conf COMPONENT server)
  install(FILES ${PROJECT_SOURCE_DIR}/recordsserver/seed/default.xml
    DESTINATION ${QEL_INSTALL_DATADIR}/seed COMPONENT server)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME qel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "records-integration project")
  set(CPACK_PACKAGE_CONTACT "records-integration project <qel@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records integration between a content store and a records server")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${QEL_PACKAGE_PREFIX})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL libs dev programs server)
  if(TARGET qelui_gtk)
    list(APPEND CPACK_COMPONENTS_ALL gui)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # Dependencies on the system's libraries come from what the binaries link;
  # our own libraries are resolved in the staged lib folder.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)

  set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libqel)
  set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME libqel-gtk)
  set(CPACK_DEBIAN_GUI_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqel-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME qel-tools)
  set(CPACK_DEBIAN_SERVER_PACKAGE_NAME hollin-server)
  set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${pkg}/debian/hollin-server/postinst ${pkg}/debian/hollin-server/prerm ${pkg}/debian/hollin-server/postrm)
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # The first line is the synopsis; CPack indents the rest.
  set(CPACK_DEBIAN_LIBS_DESCRIPTION "records integration: shared libraries
The integration libraries for host applications (QELUtilities, QELHLN, the
content-management connector, the dialog layer), their message catalogs and
help pages.")
  set(CPACK_DEBIAN_GUI_DESCRIPTION "records integration: desktop dialogs
The GTK 3 backend of the dialog layer (QELUI=gui).")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "records integration: development files
Headers, the CMake package QEL and the pkg-config file qelutilities for host
applications.")
  set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "records integration: programs
qelhost (a command-line host application), gxadmin (administration of the
content-management store) and QELconfig (the configuration program).")
  set(CPACK_DEBIAN_SERVER_DESCRIPTION "reference records server
hollin-server serves the records server's SOAP interface from an SQLite store.
Its systemd unit runs it as the user hollin with its store in
/var/lib/hollin-server.")
  set(CPACK_COMPONENT_GUI_DEPENDS libs)
  set(CPACK_COMPONENT_DEV_DEPENDS libs)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS libs)
  set(CPACK_COMPONENT_SERVER_DEPENDS libs)

  include(CPack)
endfunction()
