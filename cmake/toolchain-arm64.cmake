# SPDX-License-Identifier: GPL-3.0-or-later
# Debian arm64 (64-bit ARM, such as a Raspberry Pi 3, 4 or 5 on a 64-bit system),
# built with g++-aarch64-linux-gnu and run under qemu-aarch64-static.
set(VELKARN_CROSS_TRIPLE aarch64-linux-gnu)
set(VELKARN_CROSS_PROCESSOR aarch64)
set(VELKARN_CROSS_QEMU qemu-aarch64-static)
set(VELKARN_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
