# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files: Debian's cross compilers for
# ZEB_MP3_TARGET_TRIPLE (set by the including file), the target's libraries
# under /usr/<triple>, and, where the build machine cannot run the target's
# programs itself, qemu-user (ZEB_MP3_QEMU_NAME) as the emulator that ctest and
# test discovery run them through.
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

if(ZEB_MP3_QEMU_NAME AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZEB_MP3_QEMU ${ZEB_MP3_QEMU_NAME} ${ZEB_MP3_QEMU_NAME}-static)
  if(ZEB_MP3_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_MP3_QEMU} -L ${ZEB_MP3_TARGET_SYSROOT})
  endif()
endif()
