# Installation: the header, the shared library with its SONAME links, the
# program, a pkg-config file and a CMake package exporting quarlen::quarlen.
# Every installed file finds the others by relative paths, so the tree can be
# installed under any prefix (cmake --install --prefix) and moved afterwards.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUARLEN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quarlen)
set(QUARLEN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS quarlen EXPORT quarlenTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/quarlen.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET quarlen_cli)
  # The program finds the library beside it without ldconfig or LD_LIBRARY_PATH.
  file(RELATIVE_PATH bin_to_lib /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(quarlen_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  install(TARGETS quarlen_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT quarlenTargets NAMESPACE quarlen:: FILE quarlenTargets.cmake
  DESTINATION ${QUARLEN_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quarlenConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quarlenConfig.cmake INSTALL_DESTINATION ${QUARLEN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quarlenConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quarlenConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quarlenConfigVersion.cmake DESTINATION ${QUARLEN_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own directory.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUARLEN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix /p/${QUARLEN_PKGCONFIG_DIR} /p)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(QUARLEN_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarlen.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quarlen.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quarlen.pc DESTINATION ${QUARLEN_PKGCONFIG_DIR})

# The manual page quarlen(1).
install(FILES ${PROJECT_SOURCE_DIR}/docs/quarlen.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
