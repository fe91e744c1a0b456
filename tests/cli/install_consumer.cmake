# Installs the build into a temporary prefix and builds the example host
# against it twice: through find_package(zeb_mp3) and through pkg-config. Both
# hosts, and the installed program, then decode the bundled sample.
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

# What must be there, and that no internal header is.
file(GLOB_RECURSE libs RELATIVE ${prefix} ${prefix}/lib*/libzeb_mp3.so*)
file(GLOB_RECURSE headers RELATIVE ${prefix} ${prefix}/include/*)
file(GLOB_RECURSE pcs ${prefix}/*/zeb_mp3.pc)
file(GLOB_RECURSE configs ${prefix}/*/zeb_mp3Config.cmake)
list(LENGTH libs nlibs)
if(NOT nlibs EQUAL 3)
  message(FATAL_ERROR "expected libzeb_mp3.so, .so.1 and .so.1.x.y, found: ${libs}")
endif()
list(SORT headers)
if(NOT headers STREQUAL "include/mp3_api.h;include/mp3_reader.h")
  message(FATAL_ERROR "only the public headers may be installed, found: ${headers}")
endif()
if(NOT pcs OR NOT configs OR NOT EXISTS ${prefix}/bin/zebmp3)
  message(FATAL_ERROR "missing zeb_mp3.pc, zeb_mp3Config.cmake or bin/zebmp3 under ${prefix}")
endif()
list(GET libs 0 lib)
run("soname" readelf -d ${prefix}/${lib})
if(NOT last_output MATCHES "SONAME[^\n]*libzeb_mp3\\.so\\.1\\]")
  message(FATAL_ERROR "library has no versioned soname:\n${last_output}")
endif()

# 1. CMake package.
run("configure consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cli/consumer -B ${WORK_DIR}/cmake_consumer
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" -DEXAMPLE=${SOURCE_DIR}/examples/host.c)
run("build consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_consumer)
run("run consumer (CMake package)" ${WORK_DIR}/cmake_consumer/consumer ${SAMPLE})
if(NOT last_output MATCHES "^[1-9][0-9]* samples")
  message(FATAL_ERROR "consumer decoded nothing: ${last_output}")
endif()
set(cmake_result "${last_output}")

# 2. pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
get_filename_component(pcdir ${pcs} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run("pkg-config" ${PKG_CONFIG} --cflags --libs zeb_mp3)
separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir zeb_mp3)
string(STRIP "${last_output}" libdir)
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
run("compile with pkg-config flags" ${C_COMPILER} ${extra} -std=c99 ${SOURCE_DIR}/examples/host.c ${pc_flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/pc_consumer)
run("run consumer (pkg-config)" ${WORK_DIR}/pc_consumer ${SAMPLE})
if(NOT last_output STREQUAL cmake_result)
  message(FATAL_ERROR "the two consumers disagree:\n${cmake_result}\n${last_output}")
endif()

# 3. The installed program finds the installed library.
run("installed zebmp3" ${prefix}/bin/zebmp3 decode ${SAMPLE} -o ${WORK_DIR}/sample.wav -q)
message(STATUS "installed, consumed both ways: ${cmake_result}")
