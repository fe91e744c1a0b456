# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux with Debian's toolchain (g++-aarch64-linux-gnu).
# Tests run under user-mode emulation (qemu-user) when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZEB_MP3_TARGET_TRIPLE aarch64-linux-gnu)
set(ZEB_MP3_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross-common.cmake)
