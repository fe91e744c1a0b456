# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-x86-64, its POSIX-threads variant, which has std::thread).
# The programs cannot run here (no Windows and no emulator), so the build is
# the check: both libraries as DLLs with import libraries, the static
# libraries and zebmp3.exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEB_MP3_TARGET_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross-common.cmake)
set(CMAKE_C_COMPILER ${ZEB_MP3_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEB_MP3_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEB_MP3_TARGET_TRIPLE}-windres)
# GCC keeps the Windows stack only 16-byte aligned but may spill AVX and AVX-512
# registers with aligned moves; the assembler makes every such move an
# unaligned one, which is as fast on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# The DLLs and programs carry the compiler's runtime (C++, threads) in
# themselves: nothing beyond the system's DLLs and the project's own is needed
# next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
