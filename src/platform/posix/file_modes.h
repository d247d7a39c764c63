#pragma once
// What a file's permission bits say, read the same way everywhere in the
// Linux host.

#include <sys/stat.h>

namespace platform::posix {

/// No write bit at all: the DOS read-only attribute.
inline bool NoOneMayWrite(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

/// Neither its group nor others may write it.
inline bool OnlyOwnerMayWrite(mode_t mode) {
  return (mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace platform::posix
