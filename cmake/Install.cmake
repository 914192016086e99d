# Installs the engine library with its public header, a pkg-config file and a
# CMake package, so outside programs can build against it either way.
include(CMakePackageConfigHelpers)

install(TARGETS vantune EXPORT VantuneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Vantune)

install(EXPORT VantuneTargets NAMESPACE Vantune::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vantune)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantuneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantuneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vantune)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantuneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantuneConfig.cmake ${PROJECT_BINARY_DIR}/VantuneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vantune)

# The .pc file finds its prefix from its own place, so it stays right for
# `cmake --install --prefix P` whatever P is.
file(RELATIVE_PATH VANTUNE_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantune.pc.in ${PROJECT_BINARY_DIR}/vantune.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantune.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
