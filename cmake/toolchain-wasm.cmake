# SPDX-License-Identifier: MIT
# WebAssembly build with Debian's clang and the WASI system interface
# (packages clang, lld, wasi-libc, libc++-dev-wasm32, libclang-rt-14-dev-wasm32):
# plain wasm32 modules whose only imports are a few WASI calls, so the same
# module runs under node's WASI for the tests and under js/'s own small loader
# in Node and in browsers. Programs end in .wasm and run through node.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ZEB_MP3_WASM ON)

find_program(ZEB_MP3_WASM_CLANG NAMES clang-14 clang REQUIRED)
find_program(ZEB_MP3_WASM_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${ZEB_MP3_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${ZEB_MP3_WASM_CLANGXX})
set(ZEB_MP3_TARGET_SYSROOT /usr CACHE PATH "Where include/wasm32-wasi and lib/wasm32-wasi live")
set(CMAKE_SYSROOT ${ZEB_MP3_TARGET_SYSROOT})
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)

# The target in the flags rather than CMAKE_<LANG>_COMPILER_TARGET, so that the
# build's own preprocessor probes (the kernel tiers) see it too.
# The WASI libc++ has no exceptions: code that could throw (the library's
# try blocks catch only allocation failures, which abort here) links its two
# throw calls as imports that the runner makes traps (wasm-undefined.txt).
# WASI has no dup() for GoogleTest's output capture (the tests do not use it)
# and no process id but an emulated one. The stack is fixed at link time (64 KiB
# by default): 8 MiB, as on Linux, for the tests' large frames. Programs start
# with 512 MiB of memory (reserved, not touched): node 20's WASI crashed the
# process at random when a program's memory grew while it read files (never
# with memory that did not grow, in 40 runs of the test that crashed every
# time). The package's module, which node's WASI never runs, sets its own.
# ZEB_MP3_WASM_SIMD=ON: the whole module with 128-bit SIMD (the wasm128 kernel
# tier); such a module loads only where the engine has SIMD, so the package
# carries a module of each kind.
set(_zeb_wasm_flags "--target=wasm32-wasi -D_WASI_EMULATED_GETPID")
set(_zeb_wasm_link "")
if(ZEB_MP3_WASM_SIMD)
  string(APPEND _zeb_wasm_flags " -msimd128")
  set(_zeb_wasm_link " -B${CMAKE_CURRENT_LIST_DIR}/wasm-simd-bin")
endif()
set(CMAKE_C_FLAGS_INIT "${_zeb_wasm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_zeb_wasm_flags} -DGTEST_HAS_STREAM_REDIRECTION=0")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "--target=wasm32-wasi${_zeb_wasm_link} -Wl,-z,stack-size=8388608 -Wl,--initial-memory=536870912 -Wl,--allow-undefined-file=${CMAKE_CURRENT_LIST_DIR}/wasm-undefined.txt -lwasi-emulated-getpid")
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_EXECUTABLE_SUFFIX_C .wasm)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# ctest and test discovery run the programs under node's WASI with the file
# system visible, the arguments and the environment passed through.
find_program(ZEB_MP3_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_MP3_NODE} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
