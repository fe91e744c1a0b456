# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 Linux with Debian's toolchain (g++-i686-linux-gnu).
# The project's CMakeLists adds -msse2 -mfpmath=sse for every 32-bit x86 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEB_MP3_TARGET_TRIPLE i686-linux-gnu)

# An x86-64 Linux host runs 32-bit programs natively; the target's own loader
# finds the target's libraries without installing them system-wide. Elsewhere
# qemu-user runs them.
set(_zeb_loader /usr/${ZEB_MP3_TARGET_TRIPLE}/lib/ld-linux.so.2)
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND EXISTS ${_zeb_loader})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_zeb_loader} --library-path /usr/${ZEB_MP3_TARGET_TRIPLE}/lib)
else()
  set(ZEB_MP3_QEMU_NAME qemu-i386)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross-common.cmake)
