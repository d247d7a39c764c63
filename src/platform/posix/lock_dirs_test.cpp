#include "platform/posix/lock_dirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/share_rules.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

// A lock-directory base of its own in a scratch directory, and the module's
// state put back afterwards.
class LockDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LockDirs = {};
    base_ = (scratch_.path() / "dosemu2_base").string();
    fs::create_directory(base_);
    LockDirs.base = base_;
    file_ = (scratch_.path() / "SFUSERS.DAT").string();
    scratch_.Put("SFUSERS.DAT", "users");
    name_ = LockDirName(file_);
  }
  void TearDown() override { LockDirs = {}; }

  std::string Mark(std::string_view suffix = "") const {
    return base_ + "/dosemu2_sh/" + name_ + std::string(suffix);
  }
  std::string Mutex() const { return base_ + "/dosemu2_ex/" + name_; }

  fakes::ScratchDir scratch_;
  std::string base_, file_, name_;
};

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// As dosemu2 asks "is the slot held": its exclusive flock cannot be taken.
bool HeldAsDosemu2Sees(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

uint8_t ModeOf(int kind) {
  return static_cast<uint8_t>((kind / 3) << 4 | kind % 3);
}

TEST(LockDirName, EverySlashBecomesABackslash) {
  const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"/srv/bbs/sys/SFUSERS.DAT", "\\srv\\bbs\\sys\\SFUSERS.DAT"},
      {"/SFUSERS.DAT", "\\SFUSERS.DAT"},
      {"/a b/c\\d", "\\a b\\c\\d"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LockDirName(c.path), c.want);
  }
}

TEST(AbsoluteName, ResolvesDotsByTheTextAndKeepsTheNamedDirectory) {
  LockDirs = {};
  fakes::ScratchDir scratch;
  fs::create_directories(scratch.path() / "real" / "sys");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "bbs");
  const std::string named = (scratch.path() / "bbs" / "sys").string();
  fs::current_path(named);
  NoteDirectoryChange(named);
  const struct {
    const char* path;
    std::string want;
  } kCases[] = {
      {"/srv/bbs/sys/SFUSERS.DAT", "/srv/bbs/sys/SFUSERS.DAT"},
      {"/srv//bbs/./sys/../sys/", "/srv/bbs/sys"},
      {"/..", "/"},
      {"SFUSERS.DAT", named + "/SFUSERS.DAT"},
      {"../sys/SFUSERS.DAT", named + "/SFUSERS.DAT"},
      {".", named},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AbsoluteName(c.path), c.want);
  }
  // A directory changed behind the program's back: the kernel's name.
  fs::current_path(scratch.path() / "real");
  EXPECT_EQ(AbsoluteName("X"),
            (fs::canonical(scratch.path() / "real") / "X").string());
  LockDirs = {};
}

TEST(DefaultLockDirBase, IsTheTreeOfThisUser) {
  EXPECT_EQ(DefaultLockDirBase(), "/tmp/dosemu2_" + std::to_string(getuid()));
  LockDirs = {};
  EXPECT_EQ(LockDirBase(), DefaultLockDirBase());
}

TEST_F(LockDirsTest, WithoutTheBaseNothingIsCreatedOrChecked) {
  const std::string absent = scratch_.path() / "absent";
  fs::create_directory_symlink(base_, scratch_.path() / "symlinked");
  for (const std::string& base :
       {absent, (scratch_.path() / "symlinked").string(), file_}) {
    SCOPED_TRACE(base);
    LockDirs.base = base;
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
    EXPECT_TRUE(claim.held.empty());
  }
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_TRUE(Entries(base_).empty());  // nothing through the symlink
}

TEST_F(LockDirsTest, CompatibilityReadWriteHoldsItsMarks) {
  LockDirClaim claim;
  ASSERT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
  const std::vector<std::string> want = {name_, name_ + ".R", name_ + ".W",
                                         name_ + ".compat"};
  EXPECT_EQ(Entries(base_ + "/dosemu2_sh"), want);
  const std::string lock_prefix = "LCK.." + std::to_string(getpid()) + "_";
  for (const std::string& mark : want) {
    SCOPED_TRACE(mark);
    const std::string dir = base_ + "/dosemu2_sh/" + mark;
    EXPECT_TRUE(HeldAsDosemu2Sees(dir));
    const std::vector<std::string> files = Entries(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(lock_prefix, 0), 0u);
    EXPECT_EQ(files[0].size(), lock_prefix.size() + 6);
    // The LCK.. file is kept under an exclusive flock: it is not stale.
    const int fd = open((dir + "/" + files[0]).c_str(), O_RDONLY);
    EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
    close(fd);
  }
  // The mutex is released and no temporary directory is left.
  EXPECT_TRUE(Entries(base_ + "/dosemu2_ex").empty());
  EXPECT_EQ(Entries(base_),
            (std::vector<std::string>{"dosemu2_ex", "dosemu2_sh"}));

  ReleaseLockDirs(claim);
  EXPECT_TRUE(Entries(base_ + "/dosemu2_sh").empty());
}

TEST_F(LockDirsTest, EveryPairFollowsTheDosRule) {
  for (int held = 0; held < kOpenKinds; ++held) {
    for (int next = 0; next < kOpenKinds; ++next) {
      SCOPED_TRACE("held " + std::to_string(held) + " next " +
                   std::to_string(next));
      LockDirClaim first, second;
      ASSERT_EQ(ClaimLockDirs(file_, ModeOf(held), first), DosError::None);
      const DosError want = kShareRules[held][next] == 'Y'
                                ? DosError::None
                                : DosError::AccessDenied;
      EXPECT_EQ(ClaimLockDirs(file_, ModeOf(next), second), want);
      if (want != DosError::None) {
        EXPECT_TRUE(second.held.empty());
      }
    }
  }
  EXPECT_TRUE(Entries(base_ + "/dosemu2_sh").empty());
}

TEST_F(LockDirsTest, InvalidModesClaimNothing) {
  for (const uint8_t mode : {0x03, 0x07, 0x52, 0x70}) {
    SCOPED_TRACE(mode);
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, mode, claim), DosError::InvalidAccess);
  }
  EXPECT_TRUE(Entries(base_).empty());
}

TEST_F(LockDirsTest, TwoHoldersShareAMarkUntilTheLastLeaves) {
  LockDirClaim first, second;
  ASSERT_EQ(ClaimLockDirs(file_, 0x00, first), DosError::None);
  ASSERT_EQ(ClaimLockDirs(file_, 0x00, second), DosError::None);
  EXPECT_EQ(Entries(Mark(".compat")).size(), 2u);
  ReleaseLockDirs(first);
  EXPECT_EQ(Entries(Mark(".compat")).size(), 1u);
  EXPECT_TRUE(HeldAsDosemu2Sees(Mark(".compat")));
  ReleaseLockDirs(second);
  EXPECT_FALSE(fs::exists(Mark(".compat")));
  EXPECT_FALSE(fs::exists(Mark()));
}

TEST_F(LockDirsTest, AKilledHoldersFilesAreCollectedAndHoldNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    LockDirClaim claim;
    const char ok = ClaimLockDirs(file_, 0x12, claim) == DosError::None;
    (void)!write(ready[1], &ok, 1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  {
    LockDirClaim live;
    EXPECT_EQ(ClaimLockDirs(file_, 0x40, live), DosError::AccessDenied);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  const std::vector<LockFileSeen> seen = ListLockFiles(base_);
  std::set<std::string> stale;
  for (const LockFileSeen& s : seen) {
    EXPECT_EQ(s.kind, "mark");
    EXPECT_EQ(s.pid, child);
    EXPECT_FALSE(s.live);
    stale.insert(s.name);
  }
  EXPECT_EQ(stale, (std::set<std::string>{name_, name_ + ".R", name_ + ".W",
                                          name_ + ".denyR", name_ + ".denyW",
                                          name_ + ".noncompat"}));
  // The dead holder refuses no one, even before the collection.
  LockDirClaim after;
  EXPECT_EQ(ClaimLockDirs(file_, 0x12, after), DosError::None);
  EXPECT_EQ(CollectStaleLockFiles(base_), 6);
  // The live claim keeps its marks; only the dead one's files went.
  for (const LockFileSeen& s : ListLockFiles(base_)) {
    EXPECT_EQ(s.pid, getpid());
    EXPECT_TRUE(s.live);
  }
  ReleaseLockDirs(after);
  EXPECT_EQ(CollectStaleLockFiles(base_), 0);
  EXPECT_TRUE(Entries(base_ + "/dosemu2_sh").empty());
}

TEST_F(LockDirsTest, EmptyMarksAndDeadClaimsInTheirTemporaryDirectoryGo) {
  fs::create_directories(Mark(".R"));
  fs::create_directories(base_ + "/" + name_ + ".W.abcdef");
  // A claim killed before its rename: its LCK.. file in its temporary
  // directory, with no one holding it.
  fs::create_directories(base_ + "/" + name_ + ".compat.ghijkl");
  scratch_.Put("dosemu2_base/" + name_ + ".compat.ghijkl/LCK..99_mnopqr", "");
  const std::vector<LockFileSeen> seen = ListLockFiles(base_);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(CollectStaleLockFiles(base_), 1);
  EXPECT_EQ(Entries(base_ + "/dosemu2_sh"), std::vector<std::string>{});
  // An empty temporary directory may be a live claim about to make its file.
  EXPECT_EQ(Entries(base_),
            (std::vector<std::string>{name_ + ".W.abcdef", "dosemu2_sh"}));
}

// A holder that never lets go of `dir` (a stuck mutex holder, or a checker
// stopped while it has a mark), with another holder's file in it, so that
// the directory cannot be replaced.
struct StuckHolder {
  explicit StuckHolder(const std::string& dir) {
    fs::create_directories(dir);
    close(open((dir + "/LCK..1_stuck0").c_str(), O_CREAT | O_RDWR, 0600));
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  ~StuckHolder() { close(fd); }
  int fd = -1;
};

TEST_F(LockDirsTest, AStuckMutexOrMarkRefusesAfterABoundedWait) {
  for (const std::string& stuck : {Mutex(), Mark(".compat"), Mark()}) {
    SCOPED_TRACE(stuck);
    {
      StuckHolder holder(stuck);
      LockDirClaim claim;
      EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
      EXPECT_TRUE(claim.held.empty());
      // Nothing of the refused claim is left: no LCK.. file anywhere.
      for (const LockFileSeen& s : ListLockFiles(base_)) {
        EXPECT_NE(s.pid, getpid()) << s.name;
      }
    }
    fs::remove_all(stuck);
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
  }
}

TEST_F(LockDirsTest, MarksThatCannotBeMadeRefuseAndLeaveNothing) {
  scratch_.Put("dosemu2_base/dosemu2_sh", "a file in the way");
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
  EXPECT_TRUE(claim.held.empty());
  EXPECT_EQ(Entries(base_), std::vector<std::string>{"dosemu2_sh"});

  fs::remove(base_ + "/dosemu2_sh");
  fs::create_directories(base_ + "/dosemu2_sh");
  scratch_.Put("dosemu2_base/dosemu2_sh/" + name_ + ".R", "in the way");
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
  EXPECT_TRUE(claim.held.empty());
  EXPECT_EQ(Entries(base_ + "/dosemu2_sh"),
            std::vector<std::string>{name_ + ".R"});
  EXPECT_TRUE(Entries(base_ + "/dosemu2_ex").empty());
  EXPECT_EQ(Entries(base_),
            (std::vector<std::string>{"dosemu2_ex", "dosemu2_sh"}));
}

TEST_F(LockDirsTest, AForkedChildLeavesItsParentsMarks) {
  LockDirClaim claim;
  ASSERT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
  ASSERT_EQ(ClaimHandleLockDirs(7, file_, 0x02), DosError::None);
  const pid_t child = fork();
  if (child == 0) {
    ReleaseLockDirs(claim);
    LockDirs = {};
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(Entries(Mark(".compat")).size(), 2u);
  EXPECT_TRUE(HeldAsDosemu2Sees(Mark(".compat")));
}

TEST_F(LockDirsTest, HandlesKeepTheirClaimUntilReleased) {
  ASSERT_EQ(ClaimHandleLockDirs(7, file_, 0x02), DosError::None);
  ASSERT_EQ(ClaimHandleLockDirs(8, file_, 0x40), DosError::AccessDenied);
  ReleaseHandleLockDirs(8);  // holds nothing: no effect
  EXPECT_TRUE(HeldAsDosemu2Sees(Mark(".compat")));
  ReleaseHandleLockDirs(7);
  EXPECT_TRUE(Entries(base_ + "/dosemu2_sh").empty());
  ASSERT_EQ(ClaimHandleLockDirs(9, file_, 0x02), DosError::None);
  LockDirs = {};  // as at the end of the process
  EXPECT_TRUE(Entries(base_ + "/dosemu2_sh").empty());
}

}  // namespace
}  // namespace platform::posix
