#include "runtime/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using platform::posix::Sys;

class AtomicFileTest : public ::testing::Test {
 protected:
  AtomicFileTest() { std::filesystem::current_path(dir.path()); }

  // The names in the directory: a temporary file would show here.
  std::vector<std::string> Names() const { return dir.Names(); }

  fakes::SyscallsScope syscalls;
  fakes::TestHost host;
  fakes::ScratchDir dir;
};

TEST_F(AtomicFileTest, CommitPutsTheNewFileInTheTargetsPlace) {
  dir.Put("TARGET.DAT", "old");
  {
    AtomicFile f;
    Create(f, "target.dat");
    Write(f, "new ");
    Write(f, "bytes");
    EXPECT_EQ(dir.Get("TARGET.DAT"), "old");  // nothing changes before
    Commit(f);
    EXPECT_EQ(IOResult(), 0);
  }
  EXPECT_EQ(dir.Get("TARGET.DAT"), "new bytes");
  EXPECT_EQ(Names(), std::vector<std::string>{"TARGET.DAT"});
}

TEST_F(AtomicFileTest, NoCommitLeavesTheTargetAndNoTemporaryFile) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    if (!unnamed) fakes::RefuseUnnamedFiles();
    dir.Put("target.dat", "old");
    {
      AtomicFile f;
      Create(f, "target.dat");
      Write(f, "new");
      EXPECT_EQ(IOResult(), 0);
      // An unnamed new file shows in no directory, not even while written.
      EXPECT_EQ(Names().size(), unnamed ? 1u : 2u);
    }
    EXPECT_EQ(dir.Get("target.dat"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.dat"});
  }
}

TEST_F(AtomicFileTest, NothingIsDoneWhileAResultIsPending) {
  dir.Put("target.dat", "old");
  {
    AtomicFile f;
    Create(f, "target.dat");
    SetIoError(DosError::AccessDenied);
    Write(f, "new");
    Commit(f);
    EXPECT_EQ(IOResult(), 5);
  }
  EXPECT_EQ(dir.Get("target.dat"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"target.dat"});
}

TEST_F(AtomicFileTest, RefusalsAndFaultsStayPending) {
  std::filesystem::create_directory(dir.path() / "folder");
  {
    AtomicFile f;
    Create(f, "folder");
    EXPECT_EQ(IOResult(), 5);
    Write(f, "x");
    EXPECT_EQ(IOResult(), 103);  // no file was created
    Commit(f);
    EXPECT_EQ(IOResult(), 103);
  }
  dir.Put("target.dat", "old");
  {
    AtomicFile f;
    Create(f, "target.dat");
    Sys.write = [](int, const void*, size_t n) -> ssize_t {
      return static_cast<ssize_t>(n - 1);  // the disk fills at the last byte
    };
    Write(f, "new");
    Sys = platform::posix::kRealSyscalls;
    EXPECT_EQ(IOResult(), 101);
  }
  {
    AtomicFile f;
    Create(f, "target.dat");
    Write(f, "new");
    Sys.rename = [](const char*, const char*) {
      errno = EIO;
      return -1;
    };
    Commit(f);
    Sys = platform::posix::kRealSyscalls;
    EXPECT_EQ(IOResult(), 160);
  }
  EXPECT_EQ(dir.Get("target.dat"), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "target.dat"}));
}

}  // namespace
}  // namespace runtime
