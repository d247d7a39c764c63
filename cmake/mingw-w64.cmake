# What both Windows toolchain files share, once CMAKE_SYSTEM_PROCESSOR and
# PARVEX12_MINGW_TRIPLET are set: Debian's mingw-w64 compilers and tree.
set(CMAKE_SYSTEM_NAME Windows)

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
