#include "platform/win32/error_map_win32.h"

#include <windows.h>

namespace platform::win32 {

DosError DosErrorFromWin32(uint32_t err, ErrorContext context) {
  switch (err) {
    case ERROR_SUCCESS:
      return DosError::None;
    // Windows keeps DOS's numbers for these.
    case ERROR_FILE_NOT_FOUND:
      // Windows (and Wine) answer 2 for a missing directory in a change of
      // directory, where DOS answers 3.
      return context == ErrorContext::Path ? DosError::PathNotFound
                                           : DosError::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return DosError::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return DosError::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return DosError::AccessDenied;
    case ERROR_INVALID_HANDLE:
      return DosError::InvalidHandle;
    case ERROR_INVALID_ACCESS:
      return DosError::InvalidAccess;
    case ERROR_INVALID_DRIVE:
      return DosError::InvalidDrive;
    case ERROR_NO_MORE_FILES:
      return DosError::NoMoreFiles;
    // A sharing violation is 32 on Windows; DOS's open answers 5 for it (its
    // extended error says 32).
    case ERROR_SHARING_VIOLATION:
      return DosError::AccessDenied;
    // Windows refuses a transfer into bytes that another handle has locked
    // with 33; DOS's read and write answer 5.
    case ERROR_LOCK_VIOLATION:
      return context == ErrorContext::Read || context == ErrorContext::Write
                 ? DosError::AccessDenied
                 : DosError::LockViolation;
    // An unlock of a range that is not locked as named.
    case ERROR_NOT_LOCKED:
      return DosError::LockViolation;
    // A full disk shows as a write that could not put all its bytes.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return DosError::ShortWrite;
    case ERROR_WRITE_PROTECT:
      return DosError::WriteProtected;
    case ERROR_NOT_READY:
      return DosError::DriveNotReady;
    case ERROR_WRITE_FAULT:
      return DosError::WriteFault;
    case ERROR_READ_FAULT:
      return DosError::ReadFault;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return context == ErrorContext::Write ? DosError::WriteFault
                                            : DosError::ReadFault;
    default:
      return DosError::GeneralFailure;
  }
}

}  // namespace platform::win32
