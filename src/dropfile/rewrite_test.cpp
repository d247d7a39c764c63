#include "dropfile/rewrite.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "faulty_dos_files.h"
#ifndef _WIN32
#include "platform/posix/syscalls.h"
#endif
#include "runtime/conversions.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"

namespace dropfile {
namespace {

#ifndef _WIN32
using platform::posix::kRealSyscalls;
using platform::posix::Sys;
#endif

// A drop file of 30 lines as a BBS writes it.
std::vector<std::string> SampleLines() {
  return {"1",        "NEWCOMER", "SOMEWHERE, EARTH",
          "555-0100", "2400",     "1",
          "45",       "1024",     "C:\\BBS",
          "TRUE",     "10",       "0",
          "0",        "3",        "0",
          "0",        "FALSE",    "TRUE",
          "FALSE",    "0",        "TRUE",
          "1",        "8",        "0",
          "0",        "0",        "0",
          "0",        "0",        "0"};
}

std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The lines of `bytes`, each of which must end in CR LF.
std::vector<std::string> Split(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last line end: " << bytes.substr(at);
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The permission bits of `path` (on Windows, the read-only attribute as the
// write bits).
unsigned PermissionsOf(const std::filesystem::path& path) {
  std::error_code failed;
  const auto perms = std::filesystem::status(path, failed).permissions();
  EXPECT_FALSE(failed) << path;
  return static_cast<unsigned>(perms & std::filesystem::perms::mask);
}

class Rewrite : public ::testing::Test {
 protected:
  Rewrite() { std::filesystem::current_path(dir.path()); }

  // The names in the directory: a temporary file would show here.
  std::vector<std::string> Names() const { return dir.Names(); }

  // The lines of the drop file rewritten from `lines`.
  std::vector<std::string> Refreshed(const std::vector<std::string>& lines,
                                     std::string_view new_level = "20",
                                     std::string_view add_time = "0") {
    dir.Put("SFDOORS.DAT", Join(lines));
    EXPECT_EQ(fakes::HaltCode([&] {
                RefreshDoorFile(new_level, runtime::StrToInt(add_time));
              }),
              -1);
    return Split(dir.Get("SFDOORS.DAT"));
  }

#ifndef _WIN32
  fakes::SyscallsScope syscalls;  // puts back what a test replaced
#endif
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(Rewrite, EveryFieldKindComesBackInItsPlainForm) {
  const std::string forty(40, 'n');
  const std::string three_hundred(300, 'p');
  const struct {
    int line;
    std::string read, want;
  } cases[] = {
      // 16-bit integers: the low 16 bits, signed.
      {12, "65535", "-1"},
      {1, " 42 ", "42"},
      {5, " 007", "7"},
      {12, "abc", "0"},
      {13, "+12", "12"},
      {14, "70000", "4464"},
      {25, "-32768", "-32768"},
      {26, "$7FFF", "32767"},
      // 32-bit integers.
      {8, "$10", "16"},
      {8, "2147483648", "0"},
      {15, "-2147483647", "-2147483647"},
      {16, "$FFFFFFFF", "-1"},
      {20, "0042", "42"},
      {27, "-0", "0"},
      {30, "1.5", "0"},
      // Bytes: the low 8 bits, 0 to 255.
      {6, "-1", "255"},
      {22, "300", "44"},
      {23, "$FF", "255"},
      {24, "256", "0"},
      // Flags: the whole line, untrimmed, against TRUE.
      {10, " TRUE", "FALSE"},
      {17, "yes", "FALSE"},
      {18, "true", "TRUE"},
      {19, "True", "TRUE"},
      {21, "TRUE ", "FALSE"},
      // Texts: as read, cut to their field.
      {2, forty, forty.substr(0, 30)},
      {3, "  padded  ", "  padded  "},
      {4, "", ""},
      {9, three_hundred, three_hundred.substr(0, 255)},
      {9, "C:\\BBS\\NODE1", "C:\\BBS\\NODE1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "line " << c.line << " \"" << c.read << "\"");
    std::vector<std::string> lines = SampleLines();
    lines[c.line - 1] = c.read;
    const std::vector<std::string> got = Refreshed(lines);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[c.line - 1], c.want);
  }
}

TEST_F(Rewrite, MinutesGrowByAddTimeIn16Bits) {
  const struct {
    std::string minutes, add_time, want;
  } cases[] = {
      {"45", "30", "75"},       {"45", "abc", "45"},
      {"3", "-5", "-2"},        {"45", "65536", "45"},
      {"32767", "1", "-32768"}, {"-32768", "-1", "32767"},
      {"45", " +15 ", "60"},    {"70000", "0", "4464"},
      {"10", "$10", "26"},      {"0", "65535", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes + " + \"" + c.add_time + "\"");
    std::vector<std::string> lines = SampleLines();
    lines[6] = c.minutes;
    const std::vector<std::string> got = Refreshed(lines, "20", c.add_time);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[6], c.want);
  }
}

TEST_F(Rewrite, LevelIsTheTextOfNewLevel) {
  const struct {
    std::string read, new_level;
  } cases[] = {
      {"10", "20"}, {"10", "20x"}, {"99", "007"}, {"abc", "-5"}, {"20", "$14"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read + " -> " + c.new_level);
    std::vector<std::string> lines = SampleLines();
    lines[10] = c.read;
    const std::vector<std::string> got = Refreshed(lines, c.new_level);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[10], c.new_level);
  }
}

TEST_F(Rewrite, ExactlyThirtyLinesEndingInCrLf) {
  std::vector<std::string> forty = SampleLines();
  for (int i = 31; i <= 40; ++i) forty.push_back("extra " + std::to_string(i));
  dir.Put("SFDOORS.DAT", Join(forty) + "\x1a");
  ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 30); }), -1);
  std::vector<std::string> want = SampleLines();
  want[6] = "75";
  want[10] = "20";
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), Join(want));
}

TEST_F(Rewrite, LinesTheFileLacksAreWrittenFromTheirStartValues) {
  dir.Put("SFDOORS.DAT", "7\r\nSHORT\r\nTOWN\r\nPHONE\r\n2400");
  ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 30); }), -1);
  std::vector<std::string> want = {"7", "SHORT", "TOWN", "PHONE", "2400"};
  for (int line = 6; line <= 30; ++line) {
    const bool flag =
        line == 10 || line == 17 || line == 18 || line == 19 || line == 21;
    want.push_back(line == 9 ? "" : flag ? "FALSE" : "0");
  }
  want[6] = "30";
  want[10] = "20";
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), Join(want));
}

TEST_F(Rewrite, RewrittenLinesOfADoorInfo) {
  DoorInfo info;
  info.UserNumber = -1;
  info.UserName = "ADA";
  info.Line6Byte = 255;
  info.Minutes = 10;
  info.Line8Int32 = -2147483647 - 1;
  info.Line10Flag = true;
  info.SecurityLevel = 99;
  const auto lines = RewrittenLines(info, "abc", 5);
  EXPECT_EQ(lines[0], "-1");
  EXPECT_EQ(lines[1], "ADA");
  EXPECT_EQ(lines[5], "255");
  EXPECT_EQ(lines[6], "15");
  EXPECT_EQ(lines[7], "-2147483648");
  EXPECT_EQ(lines[9], "TRUE");
  EXPECT_EQ(lines[10], "abc");
  EXPECT_EQ(lines[16], "FALSE");
}

TEST_F(Rewrite, TargetNameRules) {
  const std::string other = Join(SampleLines());
  std::vector<std::string> sample = SampleLines();
  sample[0] = "2";
  const std::string read = Join(sample);
  sample[10] = "20";
  const std::string want = Join(sample);
  using NameList = std::vector<std::string>;
  const struct {
    const char* what;
    NameList before;  // the first name holds the drop file that is read
    NameList after;
    std::string replaced;  // the name that holds the rewrite
  } cases[] = {
      {"upper case keeps its spelling",
       {"SFDOORS.DAT"},
       {"SFDOORS.DAT"},
       "SFDOORS.DAT"},
      {"lower case keeps its spelling",
       {"sfdoors.dat"},
       {"sfdoors.dat"},
       "sfdoors.dat"},
      {"mixed case keeps its spelling",
       {"SfDoors.Dat"},
       {"SfDoors.Dat"},
       "SfDoors.Dat"},
      {"SFMAIN.DAT is left beside a new sfdoors.dat",
       {"SFMAIN.DAT"},
       {"SFMAIN.DAT", "sfdoors.dat"},
       "sfdoors.dat"},
      {"SFFILE.DAT is read before SFMESS.DAT",
       {"SFFILE.DAT", "SFMESS.DAT"},
       {"SFFILE.DAT", "SFMESS.DAT", "sfdoors.dat"},
       "sfdoors.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Names())
      std::filesystem::remove(dir.path() / name);
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      dir.Put(c.before[i], i == 0 ? read : other);
    }
    ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 0); }), -1);
    EXPECT_EQ(Names(), c.after);
    EXPECT_EQ(dir.Get(c.replaced), want);
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      if (c.before[i] != c.replaced) {
        EXPECT_EQ(dir.Get(c.before[i]), i == 0 ? read : other) << c.before[i];
      }
    }
  }
}

TEST_F(Rewrite, ReadOnlyTargetIsRefusedAndKept) {
  const std::string old = Join(SampleLines());
  dir.Put("SFDOORS.DAT", old);
  std::filesystem::permissions(dir.path() / "SFDOORS.DAT",
                               std::filesystem::perms(0444));
  EXPECT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 30); }), 5);
  EXPECT_EQ(host.console.Transcript().rfind("Runtime error 005 at ", 0), 0u)
      << host.console.Transcript();
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), old);
  EXPECT_EQ(PermissionsOf(dir.path() / "SFDOORS.DAT"), 0444u);
  EXPECT_EQ(Names(), std::vector<std::string>{"SFDOORS.DAT"});
}

TEST_F(Rewrite, DirectoryInTheWayIsRefused) {
  std::filesystem::create_directory(dir.path() / "sfdoors.dat");
  EXPECT_EQ(fakes::HaltCode([] { RewriteDropFile(DoorInfo{}, "20", 30); }), 5);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sfdoors.dat"));
  EXPECT_EQ(Names(), std::vector<std::string>{"sfdoors.dat"});
}

// Whichever service fails, the run ends with its runtime error, and the old
// file is whole with no temporary file beside it.
TEST_F(Rewrite, AFailedServiceLeavesTheOldFileWholeAndNoTemporaryFile) {
  using fakes::DosCall;
  using platform::DosError;
  const struct {
    const char* what;
    fakes::DosFault fault;
    int want;
  } cases[] = {
      {"create refused",
       fakes::Fails(DosCall::CreateReplacementWith, DosError::AccessDenied), 5},
      {"no handle left",
       fakes::Fails(DosCall::CreateReplacementWith, DosError::TooManyOpenFiles),
       4},
      {"disk full",
       fakes::Fails(DosCall::CreateReplacementWith, DosError::ShortWrite), 101},
      {"write fault",
       fakes::Fails(DosCall::CreateReplacementWith, DosError::WriteFault), 160},
      {"commit fault",
       fakes::Fails(DosCall::CommitReplacement, DosError::WriteFault), 160},
      {"commit refused",
       fakes::Fails(DosCall::CommitReplacement, DosError::AccessDenied), 5},
  };
  const std::string old = Join(SampleLines());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("SFDOORS.DAT", old);
    host.console.pieces.clear();
    DoorInfo info;
    info.UserName = "NEWCOMER";
    int code = 0;
    {
      fakes::FaultyDosFiles faulty({c.fault});
      code = fakes::HaltCode([&] { RewriteDropFile(info, "20", 30); });
      EXPECT_TRUE(faulty.AllReached());
    }
    EXPECT_EQ(code, c.want);
    char line[32];
    std::snprintf(line, sizeof line, "Runtime error %03d at ", c.want);
    EXPECT_EQ(host.console.Transcript().rfind(line, 0), 0u)
        << host.console.Transcript();
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"SFDOORS.DAT"});
  }
}

TEST_F(Rewrite, LeftoverTemporaryFileOfAnotherRunIsLeftAlone) {
  dir.Put("SFDOORS.DAT", Join(SampleLines()));
  dir.Put("SFDOORS.DAT.0.tmp", "another run's");
  ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 0); }), -1);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"SFDOORS.DAT", "SFDOORS.DAT.0.tmp"}));
  EXPECT_EQ(dir.Get("SFDOORS.DAT.0.tmp"), "another run's");
  EXPECT_EQ(Split(dir.Get("SFDOORS.DAT"))[10], "20");
}

TEST_F(Rewrite, NoDropFileInTheDoorDirectory) {
  EXPECT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 0); }), 1);
  EXPECT_EQ(host.console.Transcript(), "Data file not found!\nHalting!!!\a\n");
  EXPECT_TRUE(Names().empty());
}

#ifndef _WIN32
// On the Linux host: its own system calls fail, and a file-size limit.

mode_t OrdinaryPermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

TEST_F(Rewrite, KeepsThePermissionBitsOfTheOldFile) {
  dir.Put("SFDOORS.DAT", Join(SampleLines()));
  std::filesystem::permissions(dir.path() / "SFDOORS.DAT",
                               std::filesystem::perms(0640));
  ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 0); }), -1);
  EXPECT_EQ(PermissionsOf(dir.path() / "SFDOORS.DAT"), 0640u);

  std::filesystem::remove(dir.path() / "SFDOORS.DAT");
  dir.Put("SFMAIN.DAT", Join(SampleLines()));
  ASSERT_EQ(fakes::HaltCode([] { RefreshDoorFile("20", 0); }), -1);
  EXPECT_EQ(PermissionsOf(dir.path() / "sfdoors.dat"), OrdinaryPermissions());
}

// Room left on the disk of the fake write below.
std::size_t room = 0;

TEST_F(Rewrite, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  const struct {
    const char* what;
    void (*fault)();
    int want;
  } cases[] = {
      {"create refused",
       [] {
         Sys.open = [](const char*, int, mode_t) {
           errno = EACCES;
           return -1;
         };
       },
       5},
      {"no handle left",
       [] {
         Sys.open = [](const char*, int, mode_t) {
           errno = EMFILE;
           return -1;
         };
       },
       4},
      {"disk full at once",
       [] {
         Sys.write = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       101},
      {"disk full half-way",
       [] {
         room = 40;
         Sys.write = [](int fd, const void* bytes, size_t n) -> ssize_t {
           if (room == 0) {
             errno = ENOSPC;
             return -1;
           }
           const ssize_t put = ::write(fd, bytes, std::min(n, room));
           room -= static_cast<std::size_t>(put);
           return put;
         };
       },
       101},
      {"write fault",
       [] {
         Sys.write = [](int, const void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       160},
      {"flush fault",
       [] {
         Sys.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       160},
      {"permissions refused",
       [] {
         Sys.fchmod = [](int, mode_t) {
           errno = EPERM;
           return -1;
         };
       },
       5},
      {"close fault",
       [] {
         Sys.close = [](int fd) {
           ::close(fd);
           errno = EIO;
           return -1;
         };
       },
       160},
      {"rename refused",
       [] {
         Sys.rename = [](const char*, const char*) {
           errno = EACCES;
           return -1;
         };
       },
       5},
      {"rename fault",
       [] {
         Sys.rename = [](const char*, const char*) {
           errno = EIO;
           return -1;
         };
       },
       160},
  };
  const std::string old = Join(SampleLines());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Put("SFDOORS.DAT", old);
    host.console.pieces.clear();
    DoorInfo info;
    info.UserName = "NEWCOMER";
    c.fault();
    const int code = fakes::HaltCode([&] { RewriteDropFile(info, "20", 30); });
    Sys = kRealSyscalls;
    EXPECT_EQ(code, c.want);
    char line[32];
    std::snprintf(line, sizeof line, "Runtime error %03d at ", c.want);
    EXPECT_EQ(host.console.Transcript().rfind(line, 0), 0u)
        << host.console.Transcript();
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"SFDOORS.DAT"});
  }
}

TEST_F(Rewrite, FileSizeLimitLeavesTheOldFileWhole) {
  const std::string old = Join(SampleLines());
  dir.Put("SFDOORS.DAT", old);
  // A disk that takes no more than 64 bytes of any file.
  EXPECT_EQ(
      fakes::ExitCodeUnderFileSizeLimit(
          64,
          [] { return fakes::HaltCode([] { RefreshDoorFile("20", 30); }); }),
      101);
  EXPECT_EQ(dir.Get("SFDOORS.DAT"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"SFDOORS.DAT"});
}

// The drop file made ahead (flushed as it is made) is put in place when the
// drop file read again gives the same bytes and it was made for the file
// here, however its directory was named: then the rewrite neither makes nor
// flushes a file of its own. Else it is given up unseen, and the rewrite
// makes its own; where its directory is not there, none is made.
TEST_F(Rewrite, FileMadeAheadIsTakenForTheSameBytesHere) {
  const struct {
    const char* what;
    const char* directory;  // where the file made ahead is for
    const char* more;       // bytes after the rewrite's own
    const char* making;     // what making it flushes
    const char* rewrite;    // what the rewrite flushes
  } cases[] = {
      {"the same", ".", "", "f", "d"},
      {"the same, named by its path", "<scratch>", "", "f", "d"},
      {"other bytes", ".", "!", "f", "fd"},
      {"another directory", "sub", "", "f", "fd"},
      {"a directory that is not there", "gone", "", "", "fd"},
  };
  static std::string flushed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() / "sub");
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Put("sub/SFDOORS.DAT", "sub's");
    dir.Put("SFDOORS.DAT", Join(SampleLines()));
    DoorInfo read;
    ReadDropFile(FindDropFile(), read);
    ASSERT_EQ(runtime::IOResult(), 0);
    const std::string want = RewrittenText(read, "20", 30);
    const std::string directory = std::string(c.directory) == "<scratch>"
                                      ? dir.path().string()
                                      : std::string(c.directory);
    flushed.clear();
    Sys.fsync = [](int fd) {
      struct stat st;
      ::fstat(fd, &st);
      flushed += S_ISDIR(st.st_mode) ? 'd' : 'f';
      return kRealSyscalls.fsync(fd);
    };
    MadeAhead ahead;
    ahead.text = want + c.more;
    EXPECT_EQ(runtime::CreateAhead(ahead.file, directory + "/sfdoors.dat",
                                   ahead.text),
              *c.making != '\0');
    EXPECT_EQ(flushed, c.making);
    // Made ahead, it shows nowhere.
    EXPECT_EQ(Names(), (std::vector<std::string>{"SFDOORS.DAT", "sub"}));
    flushed.clear();
    EXPECT_EQ(fakes::HaltCode([&] { RefreshDoorFile("20", 30, &ahead); }), -1);
    Sys = kRealSyscalls;
    EXPECT_EQ(flushed, c.rewrite);
    EXPECT_EQ(dir.Get("SFDOORS.DAT"), want);
    EXPECT_EQ(dir.Get("sub/SFDOORS.DAT"), "sub's");
    EXPECT_EQ(Names(), (std::vector<std::string>{"SFDOORS.DAT", "sub"}));
    // Taken or not, it serves one rewrite only.
    EXPECT_EQ(ahead.file.handle, -1);
  }
}

#endif

}  // namespace
}  // namespace dropfile
