#include "platform/win32/error_map_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform::win32 {
namespace {

TEST(DosErrorFromWin32, WindowsNumbersAsDosReportsThem) {
  const struct {
    DWORD err;
    ErrorContext context;
    DosError want;
  } cases[] = {
      {ERROR_SUCCESS, ErrorContext::Open, DosError::None},
      {ERROR_FILE_NOT_FOUND, ErrorContext::Open, DosError::FileNotFound},
      // A missing directory in a change of directory.
      {ERROR_FILE_NOT_FOUND, ErrorContext::Path, DosError::PathNotFound},
      {ERROR_PATH_NOT_FOUND, ErrorContext::Open, DosError::PathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, ErrorContext::Open,
       DosError::TooManyOpenFiles},
      {ERROR_ACCESS_DENIED, ErrorContext::Open, DosError::AccessDenied},
      {ERROR_INVALID_HANDLE, ErrorContext::Read, DosError::InvalidHandle},
      {ERROR_INVALID_ACCESS, ErrorContext::Open, DosError::InvalidAccess},
      {ERROR_INVALID_DRIVE, ErrorContext::Path, DosError::InvalidDrive},
      {ERROR_NO_MORE_FILES, ErrorContext::Other, DosError::NoMoreFiles},
      {ERROR_SHARING_VIOLATION, ErrorContext::Open, DosError::AccessDenied},
      {ERROR_LOCK_VIOLATION, ErrorContext::Read, DosError::AccessDenied},
      {ERROR_LOCK_VIOLATION, ErrorContext::Write, DosError::AccessDenied},
      {ERROR_LOCK_VIOLATION, ErrorContext::Other, DosError::LockViolation},
      {ERROR_NOT_LOCKED, ErrorContext::Other, DosError::LockViolation},
      {ERROR_DISK_FULL, ErrorContext::Write, DosError::ShortWrite},
      {ERROR_HANDLE_DISK_FULL, ErrorContext::Write, DosError::ShortWrite},
      {ERROR_WRITE_PROTECT, ErrorContext::Write, DosError::WriteProtected},
      {ERROR_NOT_READY, ErrorContext::Open, DosError::DriveNotReady},
      {ERROR_CRC, ErrorContext::Read, DosError::ReadFault},
      {ERROR_CRC, ErrorContext::Write, DosError::WriteFault},
      {ERROR_GEN_FAILURE, ErrorContext::Other, DosError::GeneralFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(DosErrorFromWin32(c.err, c.context), c.want);
  }
}

}  // namespace
}  // namespace platform::win32
