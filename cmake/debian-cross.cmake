# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for another Debian architecture with Debian's own cross compiler
# (g++-<triple>): its libraries under /usr/<triple>, the host's programs for the
# build, and the built programs run through qemu-user-static (CMake's emulator:
# gtest_discover_tests and the end-to-end tests start them through it, so the host
# needs no binfmt_misc). Included by the toolchain file of each architecture, which
# sets VELKARN_CROSS_TRIPLE, VELKARN_CROSS_PROCESSOR, VELKARN_CROSS_QEMU and
# VELKARN_DEBIAN_ARCHITECTURE first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VELKARN_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VELKARN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELKARN_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VELKARN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically, the tests too: then the emulator needs no prefix
# for the target's shared libraries (qemu's -L), which would also show its own files
# in place of the host's under paths such as "/", and so mislead the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${VELKARN_CROSS_QEMU})
