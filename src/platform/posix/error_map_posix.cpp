#include "platform/posix/error_map_posix.h"

#include <cerrno>

namespace platform::posix {

DosError DosErrorFromErrno(int err, ErrnoContext context) {
  switch (err) {
    case 0:
      return DosError::None;
    case ENOENT:
      // DOS tells a missing file from a missing directory.
      return context == ErrnoContext::Path ? DosError::PathNotFound
                                           : DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return DosError::AccessDenied;
    case EAGAIN:  // a lock held by another open
      return DosError::AccessDenied;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case EBADF:
      return DosError::InvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // A full disk shows as a write that could not put all its bytes.
      return DosError::ShortWrite;
    case EIO:
      return context == ErrnoContext::Read    ? DosError::ReadFault
             : context == ErrnoContext::Write ? DosError::WriteFault
                                              : DosError::GeneralFailure;
    case ENXIO:
    case ENODEV:
      return DosError::DriveNotReady;
    default:
      return DosError::GeneralFailure;
  }
}

}  // namespace platform::posix
