# Cross-building for 32-bit x86 Linux with Debian's g++-i686-linux-gnu.
# The programs run natively, with lib32stdc++6's runtime and loader: no
# emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib and nettle for the target, which cmake/target_libraries.sh i386
# unpacks from Debian's packages, linked statically: the programs need
# nothing of the target's but its C and C++ runtimes.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/../build/target/i386)
set(D88_STATIC_LIBRARIES ON)
