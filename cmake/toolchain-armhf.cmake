# SPDX-License-Identifier: GPL-3.0-or-later
# Debian armhf (32-bit ARM with hardware floating point, ARMv7, such as a Raspberry Pi 2
# or later on a 32-bit system), built with g++-arm-linux-gnueabihf and run under
# qemu-arm-static.
set(VELKARN_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELKARN_CROSS_PROCESSOR arm)
set(VELKARN_CROSS_QEMU qemu-arm-static)
set(VELKARN_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
