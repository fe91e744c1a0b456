# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 Linux with Debian's toolchain (g++-i686-linux-gnu).
# The project's CMakeLists adds -msse2 -mfpmath=sse for every 32-bit x86 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEB_MP3_TARGET_TRIPLE i686-linux-gnu)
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

# An x86-64 Linux host runs 32-bit programs natively; the target's own loader
# finds the target's libraries without installing them system-wide.
set(_zeb_loader ${ZEB_MP3_TARGET_SYSROOT}/lib/ld-linux.so.2)
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND EXISTS ${_zeb_loader})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_zeb_loader} --library-path ${ZEB_MP3_TARGET_SYSROOT}/lib)
else()
  find_program(ZEB_MP3_QEMU qemu-i386 qemu-i386-static)
  if(ZEB_MP3_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_MP3_QEMU} -L ${ZEB_MP3_TARGET_SYSROOT})
  endif()
endif()
