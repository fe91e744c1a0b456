# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds against it, each time
# through find_package(zeb_mp3) and through pkg-config: the example host on the
# decoder library (zeb_mp3::zeb_mp3, zeb_mp3) and the example player on the
# reader library (zeb_mp3::reader, zeb_mp3_reader). Both builds of each, and
# the installed program, then decode the bundled sample alike.
# Inputs: BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER C_FLAGS LINK_FLAGS GENERATOR SAMPLE,
# LAUNCHER (empty, or the emulator that runs a cross build's programs),
# STATIC (the decoder library was built static: libzeb_mp3.a, no soname),
# DOCS (the API reference was built and must be installed),
# MAN_PAGE (the manual page was made and must be installed)
separate_arguments(launcher UNIX_COMMAND "${LAUNCHER}")
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What must be there, and that no internal header is.
file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/include/*)
file(GLOB_RECURSE configs ${prefix}/*/zeb_mp3Config.cmake)
list(SORT headers)
if(NOT headers STREQUAL "include/zeb_mp3/mp3_api.h;include/zeb_mp3/mp3_reader.h")
  message(FATAL_ERROR "only the public headers may be installed, found: ${headers}")
endif()
if(NOT configs OR NOT EXISTS ${prefix}/bin/zebmp3)
  message(FATAL_ERROR "missing zeb_mp3Config.cmake or bin/zebmp3 under ${prefix}")
endif()
if(NOT EXISTS ${prefix}/share/doc/zeb_mp3/LICENSE OR NOT EXISTS ${prefix}/share/doc/zeb_mp3/zebmp3.md)
  message(FATAL_ERROR "the licence or the manual's source is not in ${prefix}/share/doc/zeb_mp3")
endif()
if(NOT EXISTS ${prefix}/share/bash-completion/completions/zebmp3)
  message(FATAL_ERROR "no bash completion under ${prefix}/share/bash-completion/completions")
endif()
if(MAN_PAGE AND NOT EXISTS ${prefix}/share/man/man1/zebmp3.1)
  message(FATAL_ERROR "no manual page under ${prefix}/share/man/man1")
endif()
if(DOCS AND NOT EXISTS ${prefix}/share/doc/zeb_mp3/html/index.html)
  message(FATAL_ERROR "the API reference is not in ${prefix}/share/doc/zeb_mp3/html")
endif()
foreach(name zeb_mp3 zeb_mp3_reader)
  file(GLOB_RECURSE pcs ${prefix}/*/${name}.pc)
  if(STATIC AND name STREQUAL "zeb_mp3")
    file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/lib*/lib${name}.a ${prefix}/lib*/lib${name}.so*)
    if(NOT libs MATCHES "^lib[^;]*/lib${name}\\.a$" OR NOT pcs)
      message(FATAL_ERROR "expected lib${name}.a alone and ${name}.pc, found: ${libs} ${pcs}")
    endif()
    continue()
  endif()
  # The reader's ABI number is its own (2), the decoder's 1.
  if(name STREQUAL "zeb_mp3_reader")
    set(abi 2)
  else()
    set(abi 1)
  endif()
  file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/lib*/lib${name}.so*)
  list(LENGTH libs nlibs)
  if(NOT nlibs EQUAL 3 OR NOT pcs)
    message(FATAL_ERROR "expected lib${name}.so, .so.${abi}, .so.${abi}.x.y and ${name}.pc, found: ${libs} ${pcs}")
  endif()
  list(GET libs 0 lib)
  run("soname" readelf -d ${prefix}/${lib})
  if(NOT last_output MATCHES "SONAME[^\n]*lib${name}\\.so\\.${abi}\\]")
    message(FATAL_ERROR "lib${name} has no versioned soname:\n${last_output}")
  endif()
  get_filename_component(pcdir ${pcs} DIRECTORY)
endforeach()
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pcdir})

# One version everywhere: the installed header's macros, both pkg-config
# files and the CMake package.
file(STRINGS ${prefix}/include/zeb_mp3/mp3_api.h version_lines REGEX "^#define ZEB_MP3_VERSION_(MAJOR|MINOR|PATCH) ")
set(header_version "")
foreach(line IN LISTS version_lines)
  string(REGEX MATCH "ZEB_MP3_VERSION_[A-Z]+ ([0-9]+)" _ "${line}")
  list(APPEND header_version ${CMAKE_MATCH_1})
endforeach()
list(JOIN header_version "." header_version)
foreach(module zeb_mp3 zeb_mp3_reader)
  run("pkg-config version" ${PKG_CONFIG} --modversion ${module})
  string(STRIP "${last_output}" pc_version)
  if(NOT pc_version STREQUAL header_version)
    message(FATAL_ERROR "${module}.pc says ${pc_version}, the header ${header_version}")
  endif()
endforeach()
file(GLOB_RECURSE config_versions ${prefix}/*/zeb_mp3ConfigVersion.cmake)
set(PACKAGE_FIND_VERSION ${header_version})
string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${header_version}")
include(${config_versions})
if(NOT PACKAGE_VERSION STREQUAL header_version OR NOT PACKAGE_VERSION_EXACT)
  message(FATAL_ERROR "the CMake package says ${PACKAGE_VERSION}, the header ${header_version}")
endif()
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")

# Builds EXAMPLE both ways, runs both with the arguments that follow, and
# leaves their (equal) output in `result`.
function(consume name example target module)
  run("configure ${name}" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cli/consumer -B ${WORK_DIR}/${name}_cmake
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
      "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" -DEXAMPLE=${example} -DLINK=${target})
  run("build ${name}" ${CMAKE_COMMAND} --build ${WORK_DIR}/${name}_cmake)
  string(REPLACE "@OUT@" "${WORK_DIR}/${name}_a" args "${ARGN}")
  run("run ${name} (CMake package)" ${launcher} ${WORK_DIR}/${name}_cmake/consumer ${args})
  set(cmake_result "${last_output}")
  run("pkg-config" ${PKG_CONFIG} --cflags --libs ${module})
  separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
  run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir ${module})
  string(STRIP "${last_output}" libdir)
  run("compile ${name} with pkg-config flags" ${C_COMPILER} ${extra} -std=c99 ${example} ${pc_flags}
      -Wl,-rpath,${libdir} -o ${WORK_DIR}/${name}_pc)
  string(REPLACE "@OUT@" "${WORK_DIR}/${name}_b" args "${ARGN}")
  run("run ${name} (pkg-config)" ${launcher} ${WORK_DIR}/${name}_pc ${args})
  if(NOT last_output STREQUAL cmake_result)
    message(FATAL_ERROR "the two builds of ${name} disagree:\n${cmake_result}\n${last_output}")
  endif()
  set(result "${cmake_result}" PARENT_SCOPE)
endfunction()

# 1. The decoder library: the example host.
consume(host ${SOURCE_DIR}/examples/host.c zeb_mp3::zeb_mp3 zeb_mp3 ${SAMPLE})
if(NOT result MATCHES "^[1-9][0-9]* samples")
  message(FATAL_ERROR "the host decoded nothing: ${result}")
endif()
set(host_result "${result}")

# 2. The reader library: the example player, with a seek, to WAV files that
# must be equal too.
consume(player ${SOURCE_DIR}/examples/player.c zeb_mp3::reader zeb_mp3_reader ${SAMPLE} @OUT@.wav --seek 1000)
if(NOT result MATCHES "^175400 samples")
  message(FATAL_ERROR "the player read the wrong amount: ${result}")
endif()
file(SHA256 ${WORK_DIR}/player_a.wav ha)
file(SHA256 ${WORK_DIR}/player_b.wav hb)
if(NOT ha STREQUAL hb)
  message(FATAL_ERROR "the two builds of the player wrote different files")
endif()

# 3. The installed program finds the installed library.
run("installed zebmp3" ${launcher} ${prefix}/bin/zebmp3 decode ${SAMPLE} -o ${WORK_DIR}/sample.wav -q)
message(STATUS "installed, consumed both ways: ${host_result}${result}")
