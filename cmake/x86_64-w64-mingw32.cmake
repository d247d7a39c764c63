# Cross-compiles for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PARVEX12_MINGW_TRIPLET x86_64-w64-mingw32)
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

# Test programs run under Wine on the build machine.
find_program(PARVEX12_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PARVEX12_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARVEX12_WINE64})
endif()
