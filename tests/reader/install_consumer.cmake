# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds the example player
# against the installed reader twice: through find_package(zeb_mp3) (target
# zeb_mp3::reader) and through pkg-config (zeb_mp3_reader). Both decode the
# sample alike.
# Inputs: BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER C_FLAGS LINK_FLAGS GENERATOR SAMPLE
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

file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/lib*/libzeb_mp3_reader.so*)
list(LENGTH libs nlibs)
if(NOT nlibs EQUAL 3 OR NOT EXISTS ${prefix}/include/mp3_reader.h)
  message(FATAL_ERROR "expected libzeb_mp3_reader.so, .so.1, .so.1.x.y and mp3_reader.h, found: ${libs}")
endif()
list(GET libs 0 lib)
run("soname" readelf -d ${prefix}/${lib})
if(NOT last_output MATCHES "SONAME[^\n]*libzeb_mp3_reader\\.so\\.1\\]")
  message(FATAL_ERROR "reader library has no versioned soname:\n${last_output}")
endif()

run("configure consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/reader/consumer -B ${WORK_DIR}/cmake_consumer
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" -DEXAMPLE=${SOURCE_DIR}/examples/player.c)
run("build consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_consumer)
run("run consumer (CMake package)" ${WORK_DIR}/cmake_consumer/player ${SAMPLE} ${WORK_DIR}/a.wav --seek 1000)
set(cmake_result "${last_output}")
if(NOT cmake_result MATCHES "^175400 samples")
  message(FATAL_ERROR "consumer read the wrong amount: ${cmake_result}")
endif()

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB_RECURSE pcs ${prefix}/*/zeb_mp3_reader.pc)
get_filename_component(pcdir ${pcs} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs zeb_mp3_reader)
separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir zeb_mp3_reader)
string(STRIP "${last_output}" libdir)
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
run("compile with pkg-config flags" ${C_COMPILER} ${extra} -std=c99 ${SOURCE_DIR}/examples/player.c ${pc_flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/pc_player)
run("run consumer (pkg-config)" ${WORK_DIR}/pc_player ${SAMPLE} ${WORK_DIR}/b.wav --seek 1000)
if(NOT last_output STREQUAL cmake_result)
  message(FATAL_ERROR "the two consumers disagree:\n${cmake_result}\n${last_output}")
endif()
file(SHA256 ${WORK_DIR}/a.wav ha)
file(SHA256 ${WORK_DIR}/b.wav hb)
if(NOT ha STREQUAL hb)
  message(FATAL_ERROR "the two consumers wrote different files")
endif()
message(STATUS "reader installed and consumed both ways: ${cmake_result}")
