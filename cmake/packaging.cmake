# SPDX-License-Identifier: MIT
# Install-time packaging: a pkg-config file and a CMake package, so that hosts
# find the library with `pkg-config zeb_mp3` or `find_package(zeb_mp3)`.
include(CMakePackageConfigHelpers)

set(ZEB_MP3_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeb_mp3)
install(EXPORT zeb_mp3_targets NAMESPACE zeb_mp3:: FILE zeb_mp3Targets.cmake DESTINATION ${ZEB_MP3_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zeb_mp3Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3Config.cmake INSTALL_DESTINATION ${ZEB_MP3_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3ConfigVersion.cmake
  DESTINATION ${ZEB_MP3_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so the tree can be moved
# (or installed with --prefix) after configuration.
file(RELATIVE_PATH ZEB_MP3_PC_PREFIX_FROM_PCDIR "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" ZEB_MP3_PC_PREFIX_FROM_PCDIR "${ZEB_MP3_PC_PREFIX_FROM_PCDIR}")
# A static library brings what it needs of the C++ runtime and libm with it.
if(ZEB_MP3_BUILD_STATIC)
  set(ZEB_MP3_PC_LIBS_STATIC "-lstdc++ -lm")
  set(ZEB_MP3_PC_CFLAGS "-DZEB_MP3_STATIC")
else()
  set(ZEB_MP3_PC_LIBS_STATIC "")
  set(ZEB_MP3_PC_CFLAGS "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zeb_mp3.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zeb_mp3.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence, with the documentation.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
