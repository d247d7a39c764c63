// Whole runs in-process with one system call made to fail: every file is
// left as it was or completely new, and the run ends with its own message
// or the runtime error of the failed operation.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <regex>

#include "bbs_fixture.h"
#include "fakes.h"
#include "platform/posix/syscalls.h"

namespace proof {
namespace {

using platform::posix::kRealSyscalls;
using platform::posix::Sys;

// The one fault of a run: the `countdown`-th call of `call` fails.
enum class Call {
  Open,
  Close,
  Read,
  Write,
  Lseek,
  Ftruncate,
  Fsync,
  Fstat,
  Fchmod,
  Rename,
  Unlink,
  Lock,
  Fdatasync,
  Fchown,
  Linkat,
  Flock
};
enum class Fault { Eio, Enospc, Eacces, Short };

struct Injection {
  Call call = Call::Open;
  Fault fault = Fault::Eio;
  int countdown = 0;
  bool hit = false;
};
Injection Inject;

// True when this call is the one to fail; sets errno for it.
bool FailNow(Call call) {
  if (Inject.call != call || Inject.countdown <= 0 || --Inject.countdown != 0) {
    return false;
  }
  Inject.hit = true;
  errno = Inject.fault == Fault::Eio      ? EIO
          : Inject.fault == Fault::Enospc ? ENOSPC
                                          : EACCES;
  return true;
}

void InstallFaultySyscalls() {
  Sys = kRealSyscalls;
  Sys.open = [](const char* p, int f, mode_t m) {
    return FailNow(Call::Open) ? -1 : kRealSyscalls.open(p, f, m);
  };
  Sys.close = [](int fd) {
    if (FailNow(Call::Close)) {
      kRealSyscalls.close(fd);  // the descriptor is gone either way
      return -1;
    }
    return kRealSyscalls.close(fd);
  };
  // A short transfer moves the first half of the bytes (at least one), as a
  // slow device or a signal may; the caller must go on with the rest.
  Sys.read = [](int fd, void* b, size_t n) -> ssize_t {
    if (!FailNow(Call::Read)) return kRealSyscalls.read(fd, b, n);
    return Inject.fault == Fault::Short ? kRealSyscalls.read(fd, b, (n + 1) / 2)
                                        : -1;
  };
  Sys.write = [](int fd, const void* b, size_t n) -> ssize_t {
    if (!FailNow(Call::Write)) return kRealSyscalls.write(fd, b, n);
    return Inject.fault == Fault::Short
               ? kRealSyscalls.write(fd, b, (n + 1) / 2)
               : -1;
  };
  Sys.lseek = [](int fd, off_t o, int w) -> off_t {
    return FailNow(Call::Lseek) ? -1 : kRealSyscalls.lseek(fd, o, w);
  };
  Sys.ftruncate = [](int fd, off_t l) {
    return FailNow(Call::Ftruncate) ? -1 : kRealSyscalls.ftruncate(fd, l);
  };
  Sys.fsync = [](int fd) {
    return FailNow(Call::Fsync) ? -1 : kRealSyscalls.fsync(fd);
  };
  Sys.fstat = [](int fd, struct stat* st) {
    return FailNow(Call::Fstat) ? -1 : kRealSyscalls.fstat(fd, st);
  };
  Sys.fchmod = [](int fd, mode_t m) {
    return FailNow(Call::Fchmod) ? -1 : kRealSyscalls.fchmod(fd, m);
  };
  Sys.rename = [](const char* a, const char* b) {
    return FailNow(Call::Rename) ? -1 : kRealSyscalls.rename(a, b);
  };
  Sys.unlink = [](const char* p) {
    return FailNow(Call::Unlink) ? -1 : kRealSyscalls.unlink(p);
  };
  Sys.fcntl_lock = [](int fd, int cmd, struct flock* l) {
    return FailNow(Call::Lock) ? -1 : kRealSyscalls.fcntl_lock(fd, cmd, l);
  };
  Sys.fdatasync = [](int fd) {
    return FailNow(Call::Fdatasync) ? -1 : kRealSyscalls.fdatasync(fd);
  };
  Sys.fchown = [](int fd, uid_t u, gid_t g) {
    return FailNow(Call::Fchown) ? -1 : kRealSyscalls.fchown(fd, u, g);
  };
  Sys.linkat = [](int fd, const char* a, int to_fd, const char* b, int f) {
    return FailNow(Call::Linkat) ? -1
                                 : kRealSyscalls.linkat(fd, a, to_fd, b, f);
  };
  Sys.flock = [](int fd, int op) {
    return FailNow(Call::Flock) ? -1 : kRealSyscalls.flock(fd, op);
  };
}

// The messages a run may end with, besides the runtime error.
const std::regex kOwnMessage(
    "(SFUSERS\\.DAT Not found|In Use|Unable to Update UsersFile|"
    "Unable to change Security Level|Unable to Update HeySysOp Log|"
    "Problem Closing HeySysOp Log|An error occurred reading|Data file not "
    "found)");

// Checks the files and the console after one run that ended with `code`.
void ExpectSoundEnd(const Bbs& bbs, const fakes::FakeConsole& console,
                    int code) {
  const int upgrades = bbs.Upgrades(1);
  const bool drop_old = bbs.DropFileIsOld(1);
  const int log_lines = bbs.LogLines(1);
  bbs.ExpectNoStrayFiles(1);
  bbs.ExpectOnlyRecordChanged(1);
  EXPECT_TRUE(upgrades == 0 || upgrades == 1);
  const std::string text = console.Transcript();
  if (code == 0) {
    EXPECT_EQ(upgrades, 1);
    EXPECT_FALSE(drop_old);
    EXPECT_EQ(log_lines, 1);
    return;
  }
  // The steps run in order and nothing is undone.
  EXPECT_TRUE(upgrades != 0 || drop_old);
  EXPECT_TRUE(!drop_old || log_lines == 0);
  EXPECT_LE(log_lines, 1);
  if (code == 1) {
    EXPECT_TRUE(std::regex_search(text, kOwnMessage)) << text;
  } else {
    char want[32];
    std::snprintf(want, sizeof want, "Runtime error %03d at ", code);
    ASSERT_FALSE(console.pieces.empty());
    EXPECT_EQ(console.pieces.back().text.rfind(want, 0), 0u) << text;
  }
}

TEST(FaultInjection, EveryCallFailingOnceLeavesFilesOldOrNew) {
  const Call calls[] = {
      Call::Open,      Call::Close,     Call::Read,   Call::Write,
      Call::Lseek,     Call::Ftruncate, Call::Fsync,  Call::Fstat,
      Call::Fchmod,    Call::Rename,    Call::Unlink, Call::Lock,
      Call::Fdatasync, Call::Fchown,    Call::Linkat, Call::Flock};
  const Fault faults[] = {Fault::Eio, Fault::Enospc, Fault::Eacces,
                          Fault::Short};
  Bbs bbs(3);
  int runs = 0;
  for (const Call call : calls) {
    for (const Fault fault : faults) {
      if (fault == Fault::Short && call != Call::Read && call != Call::Write)
        continue;
      for (int n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) +
                     " fault " + std::to_string(static_cast<int>(fault)) +
                     " at " + std::to_string(n));
        bbs.Restore();
        fakes::TestHost host;
        std::filesystem::current_path(bbs.Node(1));
        Inject = {call, fault, n, false};
        InstallFaultySyscalls();
        const int code = fakes::RunDoor(bbs.Args(1));
        Sys = kRealSyscalls;
        const bool hit = Inject.hit;
        Inject = {};
        ++runs;
        if (!hit) {
          EXPECT_EQ(code, 0) << host.console.Transcript();
          ExpectSoundEnd(bbs, host.console, code);
          break;  // the run makes fewer than n such calls
        }
        ExpectSoundEnd(bbs, host.console, code);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  ::testing::Test::RecordProperty("runs", runs);
}

// A file-size limit is a real full disk: writes past it fail or come up short.
TEST(FaultInjection, FileSizeLimitLeavesFilesOldOrNew) {
  for (const rlim_t limit : {0, 50, 120, 200, 320, 500, 700, 900, 1000, 4096}) {
    for (const int caller : {0, 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " caller " +
                   std::to_string(caller));
      Bbs bbs(3);
      const int code = fakes::ExitCodeUnderFileSizeLimit(limit, [&] {
        fakes::TestHost host;
        std::filesystem::current_path(bbs.Node(caller));
        return fakes::RunDoor(bbs.Args(caller));
      });
      ASSERT_NE(code, -1);
      const int upgrades = bbs.Upgrades(caller);
      const bool drop_old = bbs.DropFileIsOld(caller);
      const int log_lines = bbs.LogLines(caller);
      bbs.ExpectNoStrayFiles(caller);
      if (code == 0) {
        EXPECT_EQ(upgrades, 1);
        EXPECT_FALSE(drop_old);
        EXPECT_EQ(log_lines, 1);
      } else {
        EXPECT_TRUE(code == 1 || code == 101) << code;
        EXPECT_TRUE(upgrades != 0 || drop_old);
        EXPECT_TRUE(!drop_old || log_lines == 0);
      }
      // The log is its old lines and whole new lines only.
      const std::string log = bbs.Log();
      EXPECT_TRUE(log == bbs.OldLog() ||
                  log == bbs.OldLog() + bbs.users()[caller].name +
                             " Was Upgraded to a 20 Via The VORN\r\n")
          << log;
    }
  }
}

// True when `fd` is a file that did not exist before the run: an unnamed
// one, or one under a temporary name.
bool IsNewFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_nlink == 0) return true;
  char path[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
  return n > 4 &&
         std::string(path, static_cast<std::size_t>(n)).ends_with(".tmp");
}

// A disk with no room for a new file's bytes, where files that exist still
// take bytes in their own blocks: the new drop file cannot be written, so
// the drop file is written in place, and the run completes.
TEST(FaultInjection, DiskFullForNewFilesGetsTheDropFileWrittenInPlace) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new files" : "named new files");
    Bbs bbs(3);
    struct stat before, after;
    ASSERT_EQ(::stat((bbs.Node(1) / "SFDOORS.DAT").c_str(), &before), 0);
    fakes::TestHost host;
    std::filesystem::current_path(bbs.Node(1));
    Sys = kRealSyscalls;
    if (!unnamed) fakes::RefuseUnnamedFiles();
    Sys.write = [](int fd, const void* b, size_t n) -> ssize_t {
      if (IsNewFile(fd)) {
        errno = ENOSPC;
        return -1;
      }
      return kRealSyscalls.write(fd, b, n);
    };
    const int code = fakes::RunDoor(bbs.Args(1));
    Sys = kRealSyscalls;
    EXPECT_EQ(code, 0) << host.console.Transcript();
    EXPECT_EQ(bbs.Upgrades(1), 1);
    EXPECT_FALSE(bbs.DropFileIsOld(1));
    EXPECT_EQ(bbs.LogLines(1), 1);
    bbs.ExpectNoStrayFiles(1);
    ASSERT_EQ(::stat((bbs.Node(1) / "SFDOORS.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

}  // namespace
}  // namespace proof
