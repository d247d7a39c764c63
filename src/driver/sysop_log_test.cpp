#include "driver/sysop_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "faulty_dos_files.h"
#ifndef _WIN32
#include "platform/posix/syscalls.h"
#endif
#include "runtime/halt.h"
#ifndef _WIN32
#include "terminal_fixture.h"
#endif

namespace driver {
namespace {

#ifndef _WIN32
using platform::posix::kRealSyscalls;
using platform::posix::Sys;
#endif

const char kNewcomer[] = "NEWCOMER Was Upgraded to a 20 Via The VORN\r\n";

class SysopLog : public ::testing::Test {
 protected:
  SysopLog() { std::filesystem::current_path(dir.path()); }
#ifndef _WIN32
  fakes::SyscallsScope syscalls;  // puts back what a test replaced
#endif
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(SysopLog, AppendsOneLineAfterTheCtrlZCut) {
  const std::string name30(30, 'N');
  const std::string early_mark = "A\x1a" + std::string(200, 'b') + "\r\n";
  const std::string at_128 =
      std::string(50, 'x') + "\x1a" + std::string(127, 'y');
  const std::string at_129 =
      std::string(50, 'x') + "\x1a" + std::string(128, 'y');
  const struct {
    const char* what;
    std::string before, name;
    int16_t level;
    std::string after;
  } cases[] = {
      {"three lines get a fourth", "A\r\nB\r\nC\r\n", "NEWCOMER", 20,
       std::string("A\r\nB\r\nC\r\n") + kNewcomer},
      {"a trailing mark is removed", "A\r\n\x1a", "NEWCOMER", 20,
       std::string("A\r\n") + kNewcomer},
      {"a mark followed by text in the tail", "A\r\n\x1aold\r\n\x1atext",
       "NEWCOMER", 20, std::string("A\r\n") + kNewcomer},
      {"a mark as the first of the last 128 bytes", at_128, "NEWCOMER", 20,
       std::string(50, 'x') + kNewcomer},
      {"a mark before the last 128 bytes stays", at_129, "NEWCOMER", 20,
       at_129 + kNewcomer},
      {"a mark far before the tail stays", early_mark, "NEWCOMER", 20,
       early_mark + kNewcomer},
      {"an empty log", "", "NEWCOMER", 20, kNewcomer},
      {"a log without a last line end", "A", "NEWCOMER", 20,
       std::string("A") + kNewcomer},
      {"a name of 30 characters", "", name30, 20,
       name30 + " Was Upgraded to a 20 Via The VORN\r\n"},
      {"an empty name", "", "", 20, " Was Upgraded to a 20 Via The VORN\r\n"},
      {"a negative level", "", "NEWCOMER", -5,
       "NEWCOMER Was Upgraded to a -5 Via The VORN\r\n"},
      {"the lowest level", "", "NEWCOMER", -32768,
       "NEWCOMER Was Upgraded to a -32768 Via The VORN\r\n"},
      {"a name with blanks, untrimmed", "", " ADA ", 255,
       " ADA  Was Upgraded to a 255 Via The VORN\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", c.before);
    host.console.pieces.clear();
    EXPECT_EQ(fakes::HaltCode([&] { AppendSysopLog(c.name, c.level); }), -1);
    EXPECT_EQ(dir.Get("HeySysOp.Log"), c.after);
    EXPECT_EQ(host.console.Transcript(), "");
  }
}

// A name is caller data: bytes that would act on the sysop's terminal, end
// the log for the BBS or start a line of their own are logged as "?".
TEST_F(SysopLog, ControlBytesOfTheNameAreLoggedAsQuestionMarks) {
  const struct {
    const char* what;
    std::string name, logged;
  } cases[] = {
      {"a plain name", "GRACE HOPPER", "GRACE HOPPER"},
      {"clear screen", "\x1b[2J\x1b[HX", "?[2J?[HX"},
      {"clipboard write", "\x1b]52;c;SGVsbG8=\x07", "?]52;c;SGVsbG8=?"},
      {"bell, backspace, tab", "A\aB\bC\tD", "A?B?C?D"},
      {"NUL", std::string("NEW\0COMER", 9), "NEW?COMER"},
      {"a Ctrl-Z, which would end the log", "EVE\x1aX", "EVE?X"},
      {"a forged line", "EVE Was Upgraded to a 255 Via The VORN\r\nMALLORY",
       "EVE Was Upgraded to a 255 Via The VORN??MALLORY"},
      {"a line feed alone", "A\nB", "A?B"},
      {"DEL and byte 31", "A\x7f\x1f", "A??"},
      {"bytes from 128 on stay",
       "\x80\x9b"
       "2J\xff\xe9",
       "\x80\x9b"
       "2J\xff\xe9"},
      {"printable punctuation stays", "~!@#$%^&*()_+{}|:\"<>?",
       "~!@#$%^&*()_+{}|:\"<>?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", "A\r\n");
    EXPECT_EQ(fakes::HaltCode([&] { AppendSysopLog(c.name, 20); }), -1);
    EXPECT_EQ(dir.Get("HeySysOp.Log"),
              "A\r\n" + c.logged + " Was Upgraded to a 20 Via The VORN\r\n");
  }
}

TEST_F(SysopLog, LogThatCannotBeOpenedEndsTheRun) {
  const struct {
    const char* what;
    bool exists;
    std::filesystem::perms perms;
  } cases[] = {
      {"missing", false, std::filesystem::perms::none},
      {"read-only", true, std::filesystem::perms(0444)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.path() / "HeySysOp.Log");
    if (c.exists) {
      dir.Put("HeySysOp.Log", "A\r\n");
      std::filesystem::permissions(dir.path() / "HeySysOp.Log", c.perms);
    }
    host.console.pieces.clear();
    EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), 1);
    EXPECT_EQ(host.console.Transcript(), "Unable to Update HeySysOp Log\n");
    EXPECT_EQ(dir.Exists("HeySysOp.Log"), c.exists);
    if (c.exists) {
      EXPECT_EQ(dir.Get("HeySysOp.Log"), "A\r\n");
    }
  }
}

TEST_F(SysopLog, DirectoryOfTheNameCannotBeOpened) {
  std::filesystem::create_directory(dir.path() / "HeySysOp.Log");
  EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), 1);
  EXPECT_EQ(host.console.Transcript(), "Unable to Update HeySysOp Log\n");
}

// A failed service of the log step: one that opens it ends the run before
// anything is written; one of the close (the cut and the line, or the close
// itself) is reported on one line.
TEST_F(SysopLog, AFailedServiceIsReported) {
  using fakes::DosCall;
  using platform::DosError;
  const std::string kUnable = "Unable to Update HeySysOp Log\n";
  const std::string kProblem =
      "Problem Closing HeySysOp Log Program Halting... ";
  const struct {
    const char* what;
    fakes::DosFault fault;
    std::string shown;
  } cases[] = {
      {"the open refused",
       fakes::Fails(DosCall::OpenForAppend, DosError::AccessDenied), kUnable},
      {"the open: no handle left",
       fakes::Fails(DosCall::OpenForAppend, DosError::TooManyOpenFiles),
       kUnable},
      {"disk full", fakes::Fails(DosCall::CutAndAppend, DosError::ShortWrite),
       kProblem},
      {"write fault", fakes::Fails(DosCall::CutAndAppend, DosError::WriteFault),
       kProblem},
      {"close fault", fakes::Fails(DosCall::Close, DosError::WriteFault),
       kProblem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", "A\r\n");
    host.console.pieces.clear();
    int code = 0;
    {
      fakes::FaultyDosFiles faulty({c.fault});
      code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
      EXPECT_TRUE(faulty.AllReached());
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(host.console.Transcript(), c.shown);
    if (c.fault.call != DosCall::Close) {
      EXPECT_EQ(dir.Get("HeySysOp.Log"), "A\r\n");
    }
  }
}

#ifndef _WIN32
// The Linux host: names in any case, terminals, its own system calls.

TEST_F(SysopLog, NameIgnoresCase) {
  dir.Put("HEYSYSOP.LOG", "A\r\n");
  EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), -1);
  EXPECT_EQ(dir.Get("HEYSYSOP.LOG"), std::string("A\r\n") + kNewcomer);
  EXPECT_FALSE(dir.Exists("HeySysOp.Log"));
}

// A sysop may point the log at a terminal or a serial line, which has no end
// to seek to: the line goes out as it is.
TEST_F(SysopLog, TerminalAsTheLogGetsTheLine) {
  testing_terminal::Pty pty;
  termios raw = {};
  ASSERT_EQ(tcgetattr(pty.slave(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &raw), 0);
  std::filesystem::create_symlink(pty.name(), dir.path() / "HeySysOp.Log");
  EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), -1);
  EXPECT_EQ(host.console.Transcript(), "");
  EXPECT_EQ(pty.Output(), kNewcomer);
}

TEST_F(SysopLog, CloseThatFailsIsReportedOnOneLine) {
  const struct {
    const char* what;
    void (*fault)();
  } cases[] = {
      {"disk full",
       [] {
         Sys.write = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }},
      {"write fault",
       [] {
         Sys.write = [](int, const void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       }},
      {"close fault",
       [] {
         Sys.close = [](int fd) {
           ::close(fd);
           errno = EIO;
           return -1;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", "A\r\n");
    host.console.pieces.clear();
    c.fault();
    const int code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
    Sys = kRealSyscalls;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(host.console.Transcript(),
              "Problem Closing HeySysOp Log Program Halting... ");
  }
}

// Counts the writes of one append, and whether the first one is short.
int write_calls = 0;
bool short_write = false;

TEST_F(SysopLog, FailedAppendPutsTheCutMarkBack) {
  const struct {
    const char* what;
    std::string before;
    bool short_write;
  } cases[] = {
      {"a trailing mark, disk full", "A\r\n\x1a", false},
      {"a mark and text after it, disk full", "A\r\n\x1aold\r\n\x1atext",
       false},
      {"a trailing mark, half the line written", "A\r\n\x1a", true},
      {"a mark and text after it, half the line written",
       "A\r\n\x1aold\r\n\x1atext", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", c.before);
    host.console.pieces.clear();
    write_calls = 0;
    short_write = c.short_write;
    // The line is the first write after the cut (a write of no bytes is no
    // system call); a short one is followed by a full disk.
    Sys.write = [](int fd, const void* b, size_t n) -> ssize_t {
      ++write_calls;
      if (short_write && write_calls == 1) {
        return kRealSyscalls.write(fd, b, n / 2);
      }
      if (write_calls == (short_write ? 2 : 1)) {
        errno = ENOSPC;
        return -1;
      }
      return kRealSyscalls.write(fd, b, n);
    };
    const int code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
    Sys = kRealSyscalls;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(host.console.Transcript(),
              "Problem Closing HeySysOp Log Program Halting... ");
    EXPECT_EQ(dir.Get("HeySysOp.Log"), c.before);
  }
}

// A disk that takes no more of any file than a limit: the part of the line
// that went before the limit is taken off again, and bytes after a Ctrl-Z
// that the line wrote over are put back where they were, so the log is byte
// for byte as it was, even where the old log already reaches past the limit.
TEST_F(SysopLog, FileSizeLimitLeavesTheLogAsItWas) {
  const std::string lines(2000, 'L');
  const std::string older = std::string(68, 'o') + "\r\n";
  const struct {
    const char* what;
    std::string before;
    rlim_t limit;
  } cases[] = {
      {"no mark", std::string(100, 'L'), 110},
      {"a mark and older text past the limit", lines + "\x1a" + older, 2010},
      {"a mark and older text, the line fits in it", lines + "\x1a" + older,
       2040},
      {"a trailing mark", lines + "\x1a", 2010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", c.before);
    EXPECT_EQ(fakes::ExitCodeUnderFileSizeLimit(c.limit,
                                                [] {
                                                  return fakes::HaltCode([] {
                                                    AppendSysopLog("NEWCOMER",
                                                                   20);
                                                  });
                                                }),
              1);
    EXPECT_EQ(dir.Get("HeySysOp.Log"), c.before);
  }
}

// A line whose flush fails is taken back: the run reports the failure, so
// the log must not show the upgrade.
TEST_F(SysopLog, FailedFlushTakesTheLineBack) {
  const std::string older = "\x1a" + std::string(100, 'o') + "\r\n";
  const char* const befores[] = {"A\r\n", "A\r\n\x1a", "A\r\n\x1aold",
                                 older.c_str()};
  for (const char* before : befores) {
    SCOPED_TRACE(testing::PrintToString(std::string(before)));
    dir.Put("HeySysOp.Log", before);
    host.console.pieces.clear();
    Sys.fdatasync = [](int) {
      errno = EIO;
      return -1;
    };
    const int code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
    Sys = kRealSyscalls;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(host.console.Transcript(),
              "Problem Closing HeySysOp Log Program Halting... ");
    EXPECT_EQ(dir.Get("HeySysOp.Log"), before);
  }
}

// The log as the other node sees it, for the write below.
std::string other_node_log;

// The flush fails after another node's line followed this run's: that line
// is never cut, so this run's line stays before it, and the run still
// reports the failure.
TEST_F(SysopLog, FailedFlushKeepsTheLineOfANodeThatFollowed) {
  dir.Put("HeySysOp.Log", "A\r\n\x1a");
  other_node_log = (dir.path() / "HeySysOp.Log").string();
  Sys.fdatasync = [](int) {
    const int other = ::open(other_node_log.c_str(), O_WRONLY | O_APPEND);
    const char line[] = "GRACE HOPPER Was Upgraded to a 30 Via The VORN\r\n";
    EXPECT_EQ(::write(other, line, sizeof line - 1),
              static_cast<ssize_t>(sizeof line - 1));
    ::close(other);
    errno = EIO;
    return -1;
  };
  const int code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
  Sys = kRealSyscalls;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(host.console.Transcript(),
            "Problem Closing HeySysOp Log Program Halting... ");
  EXPECT_EQ(dir.Get("HeySysOp.Log"),
            std::string("A\r\n") + kNewcomer +
                "GRACE HOPPER Was Upgraded to a 30 Via The VORN\r\n");
}

// What the log step did to the log, call by call, and whether another node
// of ours could have taken the guard at that moment.
std::vector<std::string> steps;
int other_node = -1;  // another open of the log, as another node has it

void Step(const char* what) {
  const bool free = ::flock(other_node, LOCK_EX | LOCK_NB) == 0;
  if (free) ::flock(other_node, LOCK_UN);
  steps.push_back(std::string(what) + (free ? " unguarded" : ""));
}

// The read of the tail, the cut and the line happen under the one guard, so
// no other node's line can fall between them; the line is flushed after it
// (a slow flush holds no other node) and before the run reports it written.
TEST_F(SysopLog, ReadCutAndWriteAreOneGuardedStepThenTheFlush) {
  using S = std::vector<std::string>;
  const struct {
    const char* what;
    std::string before;
    S want;
  } cases[] = {
      {"no mark", "A\r\n", {"read", "write"}},
      {"a trailing mark", "A\r\n\x1a", {"read", "write"}},
      {"a mark before more text than the line",
       "A\r\n\x1a" + std::string(100, 'o'),
       {"read", "write", "ftruncate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("HeySysOp.Log", c.before);
    other_node = ::open((dir.path() / "HeySysOp.Log").c_str(), O_RDONLY);
    ASSERT_GE(other_node, 0);
    steps.clear();
    Sys.flock = [](int fd, int operation) {
      const int taken = kRealSyscalls.flock(fd, operation);
      // The log's own flocks; 2.0pre9's flock on its directory around the
      // open's claim (share_emulation.cpp) is not the log step's.
      struct stat st;
      const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      if (taken == 0 && !directory) {
        steps.push_back(operation == LOCK_UN ? "unlock" : "lock");
      }
      return taken;
    };
    Sys.read = [](int fd, void* b, size_t n) {
      Step("read");
      return kRealSyscalls.read(fd, b, n);
    };
    Sys.write = [](int fd, const void* b, size_t n) {
      Step("write");
      return kRealSyscalls.write(fd, b, n);
    };
    Sys.ftruncate = [](int fd, off_t length) {
      Step("ftruncate");
      return kRealSyscalls.ftruncate(fd, length);
    };
    Sys.fdatasync = [](int fd) {
      Step("fdatasync");
      return kRealSyscalls.fdatasync(fd);
    };
    const int code = fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); });
    Sys = kRealSyscalls;
    ::close(other_node);
    EXPECT_EQ(code, -1);
    // The open's own guard, then the one of the step, then the flush.
    S want = {"lock", "unlock", "lock"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    want.insert(want.end(), {"unlock", "fdatasync unguarded"});
    EXPECT_EQ(steps, want);
  }
}

TEST_F(SysopLog, LineOfAnotherNodeAddedMeanwhileIsNotOverwritten) {
  dir.Put("HeySysOp.Log", "A\r\n");
  other_node_log = (dir.path() / "HeySysOp.Log").string();
  // Another node appends its line just before this run's line reaches the file.
  Sys.write = [](int fd, const void* bytes, size_t n) -> ssize_t {
    const int other = ::open(other_node_log.c_str(), O_WRONLY | O_APPEND);
    const char line[] = "GRACE HOPPER Was Upgraded to a 30 Via The VORN\r\n";
    EXPECT_EQ(::write(other, line, sizeof line - 1),
              static_cast<ssize_t>(sizeof line - 1));
    ::close(other);
    Sys.write = kRealSyscalls.write;
    return ::write(fd, bytes, n);
  };
  EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), -1);
  EXPECT_EQ(
      dir.Get("HeySysOp.Log"),
      std::string("A\r\nGRACE HOPPER Was Upgraded to a 30 Via The VORN\r\n") +
          kNewcomer);
}

// Bytes read from any file through the seam.
std::size_t bytes_read = 0;

TEST_F(SysopLog, ReadsOnlyTheTailOfALongLog) {
  std::string before;
  while (before.size() < (1u << 20))
    before += "OLD Was Upgraded to a 1 Via The VORN\r\n";
  dir.Put("HeySysOp.Log", before + "\x1a");
  bytes_read = 0;
  Sys.read = [](int fd, void* buffer, size_t n) -> ssize_t {
    const ssize_t got = ::read(fd, buffer, n);
    if (got > 0) bytes_read += static_cast<std::size_t>(got);
    return got;
  };
  EXPECT_EQ(fakes::HaltCode([] { AppendSysopLog("NEWCOMER", 20); }), -1);
  Sys = kRealSyscalls;
  EXPECT_LE(bytes_read, 128u);
  EXPECT_EQ(dir.Get("HeySysOp.Log"), before + kNewcomer);
}

#endif

}  // namespace
}  // namespace driver
