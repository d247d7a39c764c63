# Cross-compiles for 32-bit Windows (i686) with Debian's mingw-w64:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PARVEX12_MINGW_TRIPLET i686-w64-mingw32)
# The POSIX threads variant: googletest needs std::mutex, which the win32
# threads variant of GCC 12 lacks. winpthread is linked in statically.
set(CMAKE_C_COMPILER ${PARVEX12_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PARVEX12_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PARVEX12_MINGW_TRIPLET}-windres)

# Libraries and headers from the mingw-w64 tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PARVEX12_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine's 32-bit loader (Debian's wine32, from the
# i386 architecture) on the build machine.
find_program(PARVEX12_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(PARVEX12_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARVEX12_WINE32})
endif()
