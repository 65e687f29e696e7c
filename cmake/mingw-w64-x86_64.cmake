# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix
# thread model: g++-mingw-w64-x86-64-posix). The runtime is linked
# statically, so that the programs run on their own. Where Wine is
# installed, the tests run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib too (libz-mingw-w64-dev); SHA-256 is the system's own, CNG.
set(D88_STATIC_LIBRARIES ON)

# Debian's wine64 package keeps its loader in /usr/lib/wine, off the PATH.
find_program(D88_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(D88_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${D88_WINE})
endif()
