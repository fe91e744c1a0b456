# SPDX-License-Identifier: MIT
# The kernel tiers of the target architecture, read from src/dsp/tier_list.h
# through the target compiler's preprocessor, so that the build, the C++ code
# and the per-tier test runs share one list. Sets ZEB_MP3_KERNEL_TIERS (names,
# lowest first) and gives each tier's files (src/*/*_<tier>.cpp) its code
# generation flags.
set(_zeb_probe ${CMAKE_BINARY_DIR}/kernel_tiers.cpp)
file(WRITE ${_zeb_probe}
  "#include \"dsp/tier_list.h\"\n#define ZEB_CMAKE_TIER(name, features, flags) zeb_cmake_tier name flags\nZEB_DSP_TIERS(ZEB_CMAKE_TIER)\n")
separate_arguments(_zeb_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
get_directory_property(_zeb_options COMPILE_OPTIONS)
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} ${_zeb_flags} ${_zeb_options}
          -I${PROJECT_SOURCE_DIR}/src -E -P ${_zeb_probe}
  OUTPUT_VARIABLE _zeb_out RESULT_VARIABLE _zeb_rc ERROR_VARIABLE _zeb_err)
if(NOT _zeb_rc EQUAL 0)
  message(FATAL_ERROR "reading the kernel tiers failed: ${_zeb_err}")
endif()
string(REGEX MATCHALL "zeb_cmake_tier [a-z0-9_]+ \"[^\"]*\"" _zeb_entries "${_zeb_out}")
set(ZEB_MP3_KERNEL_TIERS "")
foreach(_entry IN LISTS _zeb_entries)
  string(REGEX MATCH "zeb_cmake_tier ([a-z0-9_]+) \"([^\"]*)\"" _ "${_entry}")
  set(_name ${CMAKE_MATCH_1})
  separate_arguments(_tier_flags UNIX_COMMAND "${CMAKE_MATCH_2}")
  list(APPEND ZEB_MP3_KERNEL_TIERS ${_name})
  if(_tier_flags)
    file(GLOB _zeb_tier_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*_${_name}.cpp)
    set_source_files_properties(${_zeb_tier_sources} DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS "${_tier_flags}")
  endif()
endforeach()
if(NOT ZEB_MP3_KERNEL_TIERS MATCHES "^generic")
  message(FATAL_ERROR "src/dsp/tier_list.h gave no tier list: ${_zeb_out}")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/dsp/tier_list.h)
message(STATUS "Kernel tiers: ${ZEB_MP3_KERNEL_TIERS}")
