# Cross-compiles for 32-bit Windows (i686) with Debian's mingw-w64:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PARVEX12_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Test programs run under Wine's 32-bit loader (Debian's wine32, from the
# i386 architecture) on the build machine.
find_program(PARVEX12_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(PARVEX12_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARVEX12_WINE32})
endif()
