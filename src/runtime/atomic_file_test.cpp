#include "runtime/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "faulty_dos_files.h"
#include "runtime/io_result.h"

namespace runtime {
namespace {

using fakes::DosCall;

class AtomicFileTest : public ::testing::Test {
 protected:
  AtomicFileTest() { std::filesystem::current_path(dir.path()); }

  // The names in the directory: a temporary file would show here.
  std::vector<std::string> Names() const { return dir.Names(); }

#ifndef _WIN32
  fakes::SyscallsScope syscalls;
#endif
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
#ifdef _WIN32
  for (const bool unnamed : {false}) {  // every new file has a name
#else
  for (const bool unnamed : {true, false}) {
#endif
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
#ifndef _WIN32
    if (!unnamed) fakes::RefuseUnnamedFiles();
#endif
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
  const struct {
    const char* what;
    fakes::DosFault fault;
    int want;
  } cases[] = {
      {"the disk fills at the last byte", fakes::MovesOnly(DosCall::Write, 2),
       101},
      {"a write fault", fakes::Fails(DosCall::Write, DosError::WriteFault),
       160},
      {"the commit fails",
       fakes::Fails(DosCall::CommitReplacement, DosError::WriteFault), 160},
      {"the commit is refused",
       fakes::Fails(DosCall::CommitReplacement, DosError::AccessDenied), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      AtomicFile f;
      Create(f, "target.dat");
      fakes::FaultyDosFiles faulty({c.fault});
      Write(f, "new");
      Commit(f);
      EXPECT_TRUE(faulty.AllReached());
      EXPECT_EQ(IOResult(), c.want);
    }
    EXPECT_EQ(dir.Get("target.dat"), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "target.dat"}));
  }
  EXPECT_EQ(dir.Get("target.dat"), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "target.dat"}));
}

}  // namespace
}  // namespace runtime
