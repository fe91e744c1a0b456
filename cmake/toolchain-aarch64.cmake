# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux with Debian's toolchain (g++-aarch64-linux-gnu).
# Tests run under user-mode emulation (qemu-user) when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZEB_MP3_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZEB_MP3_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZEB_MP3_TARGET_TRIPLE}-g++)
set(ZEB_MP3_TARGET_SYSROOT /usr/${ZEB_MP3_TARGET_TRIPLE} CACHE PATH "Target libraries for running the tests")

set(CMAKE_FIND_ROOT_PATH ${ZEB_MP3_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's libraries, never at the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${ZEB_MP3_TARGET_SYSROOT}/lib/pkgconfig:${ZEB_MP3_TARGET_SYSROOT}/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery) run the target programs through the emulator.
find_program(ZEB_MP3_QEMU qemu-aarch64 qemu-aarch64-static)
if(ZEB_MP3_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_MP3_QEMU} -L ${ZEB_MP3_TARGET_SYSROOT})
endif()
