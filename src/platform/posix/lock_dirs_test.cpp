#include "platform/posix/lock_dirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/posix/syscalls.h"
#include "platform/share_rules.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

// Every test of the binary gets a /tmp of its own for dosemu2's trees, so
// that no test meets the machine's /tmp/dosemu2_<uid> (a sysop's machine that
// runs dosemu2 as the same user has one) or another test's. It does not
// exist: a test that wants a tree makes it.
class OwnLockDirTmp : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string dir = (fs::temp_directory_path() / "parvex12-lockdirs.XXXXXX");
    if (mkdtemp(dir.data()) != nullptr) {
      dir_ = dir;
      LockDirsTmp = dir_ + "/tmp";
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    LockDirsTmp = "/tmp/parvex12-lockdirs-between-tests";
    LockDirs.default_base.clear();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    dir_.clear();
  }
  std::string dir_;
};
[[maybe_unused]] const bool kOwnLockDirTmp = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OwnLockDirTmp);
  return true;
}();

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
    EXPECT_EQ(AbsoluteName(c.path, named), c.want);
  }
  // No directory named, or one changed behind the program's back: the
  // kernel's name.
  EXPECT_EQ(AbsoluteName("X"),
            (fs::canonical(scratch.path() / "real" / "sys") / "X").string());
  fs::current_path(scratch.path() / "real");
  EXPECT_EQ(AbsoluteName("X", named),
            (fs::canonical(scratch.path() / "real") / "X").string());
  LockDirs = {};
}

// The names go through the system-call table: without the kernel's working
// directory a relative name is taken from the root; without realpath() the
// directory keeps its symbolic links.
TEST(DosemuName, SeesTheFailuresOfTheSystemCallTable) {
  fakes::SyscallsScope syscalls;
  fakes::ScratchDir scratch;
  fs::create_directory(scratch.path() / "real");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "bbs");
  const std::string linked = (scratch.path() / "bbs" / "A.DAT").string();
  EXPECT_EQ(DosemuName(linked),
            (fs::canonical(scratch.path() / "real") / "A.DAT").string());
  Sys.realpath = [](const char*, char*) -> char* {
    errno = EIO;
    return nullptr;
  };
  EXPECT_EQ(DosemuName(linked), linked);
  Sys.getcwd = [](char*, size_t) -> char* {
    errno = EACCES;
    return nullptr;
  };
  EXPECT_EQ(AbsoluteName("X"), "/X");
}

TEST(DefaultLockDirBase, IsTheTreeOfThisUser) {
  LockDirs = {};
  EXPECT_EQ(DefaultLockDirBase(),
            LockDirsTmp + "/dosemu2_" + std::to_string(getuid()));
  EXPECT_NE(LockDirsTmp, "/tmp");  // each test has its own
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
  // The mutex is released, dosemu2_ex with it as dosemu2 has it, and no
  // temporary directory is left.
  EXPECT_EQ(Entries(base_), std::vector<std::string>{"dosemu2_sh"});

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
  EXPECT_EQ(Entries(base_), std::vector<std::string>{"dosemu2_sh"});
}

TEST_F(LockDirsTest, AForkedChildLeavesItsParentsMarks) {
  LockDirClaim claim;
  ASSERT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
  auto kept = std::make_unique<LockDirClaim>();
  ASSERT_EQ(ClaimLockDirs(file_, 0x02, *kept), DosError::None);
  const pid_t child = fork();
  if (child == 0) {
    ReleaseLockDirs(claim);
    kept.reset();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(Entries(Mark(".compat")).size(), 2u);
  EXPECT_TRUE(HeldAsDosemu2Sees(Mark(".compat")));
}

// A base that others may write, or another user's, or
// a symlink, is never used: nothing is made in it or through it.
TEST_F(LockDirsTest, ABaseOthersMayWriteIsLeftAlone) {
  ASSERT_EQ(chown(base_.c_str(), geteuid(), getegid() + 1), 0);
  for (const mode_t mode : {0777, 0775, 0757, 01777}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(base_.c_str(), mode), 0);
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
    EXPECT_TRUE(claim.held.empty());
    EXPECT_TRUE(Entries(base_).empty());
  }
}

TEST_F(LockDirsTest, AnotherUsersBaseIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the base away";
  ASSERT_EQ(chown(base_.c_str(), 65534, 65534), 0);
  {
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
    EXPECT_TRUE(claim.held.empty());
    EXPECT_TRUE(Entries(base_).empty());
  }
  // A node of that user holding the file deny-all there refuses nothing:
  // its tree is not this user's (a tree is one user's).
  fs::create_directories(Mark(".noncompat"));
  StuckHolder holder(Mark(".W"));
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
  EXPECT_TRUE(claim.held.empty());
}

TEST_F(LockDirsTest, ASymlinkedMarkParentIsNeverEntered) {
  const std::string elsewhere = (scratch_.path() / "elsewhere").string();
  fs::create_directory(elsewhere);
  scratch_.Put("elsewhere/keep", "not the tree's");
  for (const char* parent : {"dosemu2_sh", "dosemu2_ex"}) {
    SCOPED_TRACE(parent);
    fs::create_directory_symlink(elsewhere, base_ + "/" + parent);
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
    EXPECT_TRUE(claim.held.empty());
    EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{"keep"});
    EXPECT_TRUE(fs::is_symlink(base_ + "/" + parent));
    fs::remove(base_ + "/" + parent);
  }
  // A symlinked mark: never joined, its target untouched.
  fs::create_directories(base_ + "/dosemu2_sh");
  fs::create_directory_symlink(elsewhere, Mark(".R"));
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
  EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{"keep"});
}

// The parent that its last holder removes between our
// mkdir and our rename is made again, a bounded number of times.
TEST_F(LockDirsTest, AParentThatVanishesBeforeTheRenameIsMadeAgain) {
  fakes::SyscallsScope scope;
  static int vanish;
  static int renames;
  Sys.renameat = [](int from_dir, const char* from, int to_dir,
                    const char* to) {
    ++renames;
    if (vanish > 0) {
      --vanish;
      // The parent is empty at this moment: another node's release removes it.
      char link[64], target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", to_dir);
      const ssize_t n = readlink(link, target, sizeof target - 1);
      if (n > 0) {
        target[n] = '\0';
        rmdir(target);
      }
    }
    return kRealSyscalls.renameat(from_dir, from, to_dir, to);
  };
  vanish = 3;
  renames = 0;
  {
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
    EXPECT_EQ(claim.held.size(), 4u);
    EXPECT_TRUE(HeldAsDosemu2Sees(Mark(".compat")));
  }
  EXPECT_EQ(vanish, 0);
  // A parent that always vanishes: refused after a bounded number of tries.
  vanish = 1000;
  renames = 0;
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
  EXPECT_LE(renames, 20);
  EXPECT_TRUE(claim.held.empty());
}

// The same between our mkdir of the parent and our open of it.
TEST_F(LockDirsTest, AParentThatVanishesBeforeItsOpenIsMadeAgain) {
  fakes::SyscallsScope scope;
  static int vanish;
  static int mkdirs;
  Sys.mkdirat = [](int dir, const char* path, mode_t mode) {
    const int rc = kRealSyscalls.mkdirat(dir, path, mode);
    if (std::string_view(path).substr(0, 8) == "dosemu2_") {
      ++mkdirs;
      if (rc == 0 && vanish > 0) {
        --vanish;
        unlinkat(dir, path, AT_REMOVEDIR);  // another node's release
      }
    }
    return rc;
  };
  vanish = 5;
  mkdirs = 0;
  {
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
    EXPECT_EQ(claim.held.size(), 4u);
  }
  EXPECT_EQ(vanish, 0);
  vanish = 1000;
  mkdirs = 0;
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
  EXPECT_LE(mkdirs, 21);
  EXPECT_TRUE(claim.held.empty());
}

// The look and the collection neither wait on a FIFO
// named like a LCK.. file nor follow a symlinked mark out of the tree.
TEST_F(LockDirsTest, TheCollectionLeavesFifosAndSymlinksAlone) {
  fs::create_directories(Mark(".R"));
  ASSERT_EQ(mkfifo((Mark(".R") + "/LCK..77_fifo00").c_str(), 0600), 0);
  const std::string elsewhere = (scratch_.path() / "elsewhere").string();
  fs::create_directory(elsewhere);
  scratch_.Put("elsewhere/LCK..78_victim", "");
  fs::create_directory_symlink(elsewhere, Mark(".W"));
  const std::vector<LockFileSeen> seen = ListLockFiles(base_);  // no hang
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, name_ + ".R");
  EXPECT_FALSE(seen[0].live);
  EXPECT_EQ(CollectStaleLockFiles(base_), 0);
  EXPECT_TRUE(fs::exists(elsewhere + "/LCK..78_victim"));
  EXPECT_TRUE(fs::is_fifo(Mark(".R") + "/LCK..77_fifo00"));
}

// A name too long for dosemu2 to make a mark of is a file
// no dosemu2 node opens (its own claim fails); nothing is claimed for it. One
// character less, and it is claimed as any other. The directory's length is
// worked out from the scratch directory's, whose name varies.
TEST_F(LockDirsTest, ANameTooLongForAMarkClaimsNothing) {
  // The longest temporary name is the mark's with ".noncompat.XXXXXX".
  constexpr std::size_t kLongestMark = NAME_MAX - 17;
  // The name of a file in the scratch directory, and the "/" of the new one.
  const std::size_t around = LockDirName(DosemuName(file_)).size() + 1;
  ASSERT_LT(around, kLongestMark);
  for (const std::size_t length : {kLongestMark + 1, kLongestMark}) {
    SCOPED_TRACE(length);
    const std::string dir =
        (scratch_.path() / std::string(length - around, 'd')).string();
    fs::create_directory(dir);
    const std::string file = dir + "/SFUSERS.DAT";
    ASSERT_EQ(LockDirName(DosemuName(file)).size(), length);
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file, 0x12, claim), DosError::None);
    if (length > kLongestMark) {
      EXPECT_TRUE(claim.held.empty());
      EXPECT_TRUE(Entries(base_).empty());
    } else {
      EXPECT_FALSE(claim.held.empty());
    }
    ReleaseLockDirs(claim);
  }
}

TEST(DosemuName, ResolvesTheDirectoryAsDosemu2ResolvesItsDriveRoot) {
  fakes::ScratchDir scratch;
  fs::create_directories(scratch.path() / "real" / "sys");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "bbs");
  const std::string real = fs::canonical(scratch.path() / "real").string();
  EXPECT_EQ(
      DosemuName((scratch.path() / "bbs" / "sys" / "SFUSERS.DAT").string()),
      real + "/sys/SFUSERS.DAT");
  EXPECT_EQ(DosemuName((scratch.path() / "bbs//sys/./SFUSERS.DAT").string()),
            real + "/sys/SFUSERS.DAT");
  // A directory that is not there keeps its name as written.
  EXPECT_EQ(DosemuName("/nonexistent/x/SFUSERS.DAT"),
            "/nonexistent/x/SFUSERS.DAT");
}

// The other two trees: 2.0pre9-1/-2's straight in /tmp, and a setuid
// dosemu2's, which is only looked at.
class LockDirTreesTest : public LockDirsTest {
 protected:
  void SetUp() override {
    LockDirsTest::SetUp();
    tmp_ = (scratch_.path() / "tmp").string();
    fs::create_directory(tmp_);
    LockDirs.base.clear();
    LockDirs.tmp = tmp_;
  }
  std::string tmp_;
};

TEST_F(LockDirTreesTest, Pre9_2MarksAreMadeStraightInTmp) {
  {
    LockDirClaim claim;
    ASSERT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
    EXPECT_TRUE(HeldAsDosemu2Sees(tmp_ + "/dosemu2_sh/" + name_ + ".denyW"));
    // Another node of the convention is refused.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      LockDirClaim other;
      const char refused =
          ClaimLockDirs(file_, 0x02, other) == DosError::AccessDenied;
      (void)!write(ready[1], &refused, 1);
      _exit(0);
    }
    char refused = 0;
    ASSERT_EQ(read(ready[0], &refused, 1), 1);
    EXPECT_EQ(refused, 1);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
  }
  // Released, and the parents with the last mark, as dosemu2 has it.
  EXPECT_TRUE(Entries(tmp_).empty());
}

TEST_F(LockDirTreesTest, Pre9_2DirectoriesOfAnotherUserAreLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  fs::create_directory(tmp_ + "/dosemu2_sh");
  ASSERT_EQ(chown((tmp_ + "/dosemu2_sh").c_str(), 65534, 65534), 0);
  fs::create_directory(tmp_ + "/dosemu2_ex");
  ASSERT_EQ(chown((tmp_ + "/dosemu2_ex").c_str(), 65534, 65534), 0);
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
  EXPECT_TRUE(claim.held.empty());
  EXPECT_TRUE(Entries(tmp_ + "/dosemu2_sh").empty());
  // A /tmp that others may write without the sticky bit is not used at all.
  fs::remove(tmp_ + "/dosemu2_sh");
  fs::remove(tmp_ + "/dosemu2_ex");
  ASSERT_EQ(chmod(tmp_.c_str(), 0777), 0);
  EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
  EXPECT_TRUE(Entries(tmp_).empty());
  ASSERT_EQ(chmod(tmp_.c_str(), 01777), 0);  // as /tmp is: used
  EXPECT_EQ(ClaimLockDirs(file_, 0x12, claim), DosError::None);
  EXPECT_FALSE(claim.held.empty());
}

TEST_F(LockDirTreesTest, ASetuidDosemu2sLiveMarksRefuseAndStaleOnesDoNot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  LockDirs.suid = 65534;
  const std::string tree =
      tmp_ + "/dosemu2_" + std::to_string(getuid()) + "_65534";
  const std::string marks = tree + "/dosemu2_sh";
  fs::create_directories(marks);
  ASSERT_EQ(chmod(tree.c_str(), 0770), 0);
  ASSERT_EQ(chown(marks.c_str(), 65534, 65534), 0);
  // A node holding the file read-only deny-write: noncompat, denyW and R.
  std::vector<std::string> held;
  for (const char* suffix : {".noncompat", ".denyW", ".R"}) {
    const std::string mark = marks + "/" + name_ + suffix;
    fs::create_directory(mark);
    ASSERT_EQ(chown(mark.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(mark.c_str(), 0770), 0);
    held.push_back(mark);
  }
  const std::string deny_w = held[0];
  {
    std::vector<int> fds;
    for (const std::string& mark : held) {
      fds.push_back(open(mark.c_str(), O_RDONLY | O_DIRECTORY));
      ASSERT_EQ(flock(fds.back(), LOCK_SH), 0);
    }
    LockDirClaim claim;
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::AccessDenied);
    EXPECT_EQ(ClaimLockDirs(file_, 0x22, claim), DosError::AccessDenied);
    EXPECT_EQ(ClaimLockDirs(file_, 0x40, claim), DosError::None);  // reads
    for (const int fd : fds) close(fd);
  }
  // The holder is gone (killed or done): its mark holds nothing.
  LockDirClaim claim;
  EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
  // Nothing is made in dosemu2's directories.
  EXPECT_EQ(Entries(marks).size(), 3u);
  // A mark that is not dosemu2's, or a tree that is not the user's, counts
  // for nothing.
  ASSERT_EQ(chown(deny_w.c_str(), 0, 0), 0);
  {
    const int fd = open(deny_w.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
    ASSERT_EQ(chown(deny_w.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(tree.c_str(), 0777), 0);
    EXPECT_EQ(ClaimLockDirs(file_, 0x02, claim), DosError::None);
    close(fd);
  }
}

TEST(FlockHeldOn, SeesAFlockOfAnyProcessInProcLocks) {
  fakes::ScratchDir scratch;
  const std::string dir = (scratch.path() / "mark").string();
  fs::create_directory(dir);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_FALSE(FlockHeldOn(st));
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_TRUE(FlockHeldOn(st));
  close(fd);
  EXPECT_FALSE(FlockHeldOn(st));
}

}  // namespace
}  // namespace platform::posix
