#include "platform/posix/error_map_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform::posix {
namespace {

TEST(DosErrorFromErrno, OneTable) {
  const struct {
    int err;
    ErrnoContext context;
    DosError want;
  } cases[] = {
      {ENOENT, ErrnoContext::Open, DosError::FileNotFound},
      {ENOENT, ErrnoContext::Path, DosError::PathNotFound},
      {EACCES, ErrnoContext::Open, DosError::AccessDenied},
      {EPERM, ErrnoContext::Open, DosError::AccessDenied},
      {EROFS, ErrnoContext::Open, DosError::AccessDenied},
      {EISDIR, ErrnoContext::Open, DosError::AccessDenied},
      {EMFILE, ErrnoContext::Open, DosError::TooManyOpenFiles},
      {ENOSPC, ErrnoContext::Write, DosError::ShortWrite},
      {EFBIG, ErrnoContext::Write, DosError::ShortWrite},
      {EIO, ErrnoContext::Read, DosError::ReadFault},
      {EIO, ErrnoContext::Write, DosError::WriteFault},
      {EIO, ErrnoContext::Other, DosError::GeneralFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(DosErrorFromErrno(c.err, c.context), c.want);
  }
}

TEST(FromErrno, ReadsTheErrnoOfTheCallThatFailed) {
  errno = ENOENT;
  EXPECT_EQ(FromErrno(ErrnoContext::Path), DosError::PathNotFound);
  errno = EBADF;
  EXPECT_EQ(FromErrno(ErrnoContext::Other), DosError::InvalidHandle);
}

}  // namespace
}  // namespace platform::posix
