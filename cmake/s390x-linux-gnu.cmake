# Cross-building for 64-bit big-endian Linux (s390x) with Debian's
# g++-s390x-linux-gnu; the programs and tests run under qemu-user, with the
# target's loader and libraries from its sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(D88_SYSROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${D88_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib and nettle for the target, which cmake/target_libraries.sh s390x
# unpacks from Debian's packages, linked statically: the programs need
# nothing of the target's but its C and C++ runtimes.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/../build/target/s390x)
set(D88_STATIC_LIBRARIES ON)

find_program(D88_QEMU qemu-s390x NO_CMAKE_FIND_ROOT_PATH)
if(D88_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${D88_QEMU} -L ${D88_SYSROOT})
endif()
