# SPDX-License-Identifier: MIT
# Cross build for 64-bit IBM Z Linux (s390x, big-endian) with Debian's toolchain
# (g++-s390x-linux-gnu): the byte-order check. Tests run under user-mode
# emulation (qemu-user) when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZEB_MP3_TARGET_TRIPLE s390x-linux-gnu)
set(ZEB_MP3_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross-common.cmake)
