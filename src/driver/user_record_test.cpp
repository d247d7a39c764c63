#include "driver/user_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "demo_bbs.h"
#include "driver/run_program.h"
#include "fakes.h"
#include "faulty_dos_files.h"
#ifndef _WIN32
#include "other_node.h"
#include "platform/posix/share_emulation.h"
#include "platform/posix/syscalls.h"
#endif
#include "runtime/crt.h"
#include "runtime/halt.h"

namespace driver {
namespace {

using platform::TextColours;
#ifndef _WIN32
using node::OtherNode;
using node::SeenLock;
using platform::posix::kRealSyscalls;
using platform::posix::Sys;
#endif

constexpr TextColours kStart{-1, -1, false};
constexpr TextColours kBlinkingYellow{14, -1, true};
constexpr TextColours kGreen{2, -1, false};
const std::string kBlankLine(42, ' ');

// The length of the wait whose work is being done, 0 outside one.
unsigned WorkingInWaitOf = 0;

// A fake clock that also runs a step of the test at a given wait, so another
// node can act at a chosen moment of the update.
class HookClock : public fakes::FakeClock {
 public:
  std::function<void(unsigned ms, std::size_t index)> on_delay;
  void Delay(unsigned ms) override {
    FakeClock::Delay(ms);
    if (on_delay) on_delay(ms, delays.size() - 1);
  }
  void DelayDoing(unsigned ms,
                  const std::function<void()>& meanwhile) override {
    WorkingInWaitOf = ms;
    if (meanwhile) meanwhile();
    WorkingInWaitOf = 0;
    Delay(ms);
  }
};

struct Outcome {
  std::optional<int> halted;  // the exit code when the run ended
  UserRecord record{};        // what UpdateUserRecord returned
};

class UpdateUserRecordTest : public ::testing::Test {
 protected:
  UpdateUserRecordTest() {
    platform::TheHost.clock = &clock;
    platform::TheHost.speaker = &speaker;
    std::filesystem::current_path(dir.path());
  }

  // Writes SFUSERS.DAT with `users`, each record in the demo pattern.
  void PutUsers(const std::vector<demo::DemoUser>& users) {
    std::string bytes;
    for (std::size_t i = 0; i < users.size(); ++i) {
      bytes += demo::UserRecordBytes(users[i], static_cast<int>(i));
    }
    dir.Put("SFUSERS.DAT", bytes);
  }
  void PutDemoUsers() { PutUsers(demo::DemoUsers()); }

  Outcome Update(const std::string& level, const std::string& add_time,
                 int16_t user_number) {
    RunArgs args;
    args.NewLevel = level;
    args.AddTime = add_time;
    ReadNumbers(args);
    Outcome outcome;
    try {
      outcome.record =
          UpdateUserRecord(args.new_level, args.add_time, user_number);
    } catch (const runtime::HaltRequest& halt) {
      outcome.halted = halt.exit_code;
    }
    return outcome;
  }

  std::string Users() const { return dir.Get("SFUSERS.DAT"); }
  std::string Path() const { return (dir.path() / "SFUSERS.DAT").string(); }

#ifndef _WIN32
  fakes::SyscallsScope syscalls;  // puts back what a test replaced
#endif
  fakes::TestHost host;
  HookClock clock;
  fakes::FakeSpeaker speaker{clock};
  fakes::ScratchDir dir;
};

UserRecord RecordOf(const std::string& file, int index) {
  UserRecord record{};
  const std::string bytes =
      file.substr(index * kUserRecordSize, kUserRecordSize);
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

TEST(UserRecordFields, LittleEndianSigned16) {
  UserRecord record{};
  record[114] = 0x34;
  record[115] = 0x12;
  record[134] = 0x00;
  record[135] = 0x80;
  EXPECT_EQ(SecurityLevel(record), 0x1234);
  EXPECT_EQ(Minutes(record), -32768);
  SetSecurityLevel(record, -2);
  SetMinutes(record, 300);
  EXPECT_EQ(record[114], 0xFE);
  EXPECT_EQ(record[115], 0xFF);
  EXPECT_EQ(record[134], 0x2C);
  EXPECT_EQ(record[135], 0x01);
  record[0] = 3;
  record[1] = 'A';
  record[2] = 0;
  record[3] = 0xDB;
  EXPECT_EQ(Name(record), std::string("A\0\xDB", 3));
  record[0] = 255;  // as long as the length byte says, even past the name area
  EXPECT_EQ(Name(record).size(), 255u);
}

TEST_F(UpdateUserRecordTest, ConsoleTranscriptColoursAndWaits) {
  PutDemoUsers();  // user 1: NEWCOMER, level 10, 45 minutes
  const uint64_t start = clock.now_ms;
  const Outcome out = Update("20", "30", 1);
  ASSERT_FALSE(out.halted);
  EXPECT_EQ(host.console.Transcript(),
            "UserNumber... :1\n"
            "User....: NEWCOMER\n"
            "Old SecurityLevel... : 10\n" +
                kBlankLine +
                "\n"
                "Now Updating Users File & Door Data File... Please Wait...\n"
                "NEWCOMER Now has a securitylevel of..: 20\n"
                "NEWCOMER Will have 75 Minutes This Call\n");
  EXPECT_EQ(host.console.ColoursOf("UserNumber... :"), kStart);
  EXPECT_EQ(host.console.ColoursOf("User....: "), kStart);
  EXPECT_EQ(host.console.ColoursOf("Old SecurityLevel"), kStart);
  EXPECT_EQ(host.console.ColoursOf(kBlankLine), kStart);
  EXPECT_EQ(host.console.ColoursOf("Now Updating"), kBlinkingYellow);
  EXPECT_EQ(host.console.ColoursOf(" Now has a securitylevel"), kGreen);
  EXPECT_EQ(host.console.ColoursOf(" Minutes This Call"), kGreen);
  EXPECT_EQ(runtime::Crt.colours, kGreen);
  // The tones, the second after the notice and half a second after the report.
  EXPECT_EQ(clock.delays,
            (std::vector<unsigned>{100, 100, 100, 100, 100, 1000, 500}));
  ASSERT_EQ(speaker.tones.size(), 6u);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(speaker.tones[i].hz, 700 + 100 * i);
    EXPECT_EQ(speaker.tones[i].at_ms, start + 100 * i);
  }
  EXPECT_EQ(speaker.tones[5].hz, 0u);
  EXPECT_EQ(speaker.tones[5].at_ms, start + 500);
  EXPECT_EQ(SecurityLevel(out.record), 20);
  EXPECT_EQ(Minutes(out.record), 75);
  EXPECT_EQ(Name(out.record), "NEWCOMER");
}

TEST_F(UpdateUserRecordTest, OnlyTheFourFieldBytesOfTheCallerChange) {
  const struct {
    int16_t user;
    std::string level, add;
  } cases[] = {{0, "20", "30"},
               {1, "-300", "-1000"},
               {2, "70000", "32767"},
               {3, "$FFFF", "1"}};
  const std::set<std::size_t> fields = {114, 115, 134, 135};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    PutDemoUsers();
    const std::string before = Users();
    const Outcome out = Update(c.level, c.add, c.user);
    ASSERT_FALSE(out.halted);
    const std::string after = Users();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == before[i]) continue;
      EXPECT_EQ(i / kUserRecordSize, static_cast<std::size_t>(c.user)) << i;
      EXPECT_TRUE(fields.count(i % kUserRecordSize)) << i;
    }
    EXPECT_EQ(RecordOf(after, c.user), out.record);
  }
}

TEST_F(UpdateUserRecordTest, NewLevelAndMinutesArithmetic) {
  const struct {
    std::string level, add;
    int16_t old_level, old_minutes;
    int16_t want_level, want_minutes;
  } cases[] = {
      {"20", "30", 10, 45, 20, 75},
      {"70000", "0", 10, 45, 4464, 45},
      {"65535", "0", 10, 45, -1, 45},
      {"abc", "x", 10, 45, 0, 45},
      {"20", "-10", 10, 45, 20, 35},
      {"20", "1", 10, 32767, 20, -32768},
      {" 20 ", "$10", 10, 45, 20, 61},
      {"-5", "-100", 10, -32700, -5, -32800 + 65536},
      {"20", "65536", 10, 45, 20, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + " / " + c.add);
    PutUsers({{"SYSOP", 255, 999}, {"CALLER", c.old_level, c.old_minutes}});
    host.console.pieces.clear();
    const Outcome out = Update(c.level, c.add, 1);
    ASSERT_FALSE(out.halted);
    const UserRecord stored = RecordOf(Users(), 1);
    EXPECT_EQ(SecurityLevel(stored), c.want_level);
    EXPECT_EQ(Minutes(stored), c.want_minutes);
    EXPECT_EQ(out.record, stored);
    const std::string transcript = host.console.Transcript();
    EXPECT_NE(transcript.find("Old SecurityLevel... : " +
                              std::to_string(c.old_level) + "\n"),
              std::string::npos);
    EXPECT_NE(transcript.find("CALLER Now has a securitylevel of..: " +
                              std::to_string(c.want_level) + "\n"),
              std::string::npos);
    EXPECT_NE(
        transcript.find("CALLER Will have " + std::to_string(c.want_minutes) +
                        " Minutes This Call\n"),
        std::string::npos);
  }
}

TEST_F(UpdateUserRecordTest, NamesAreShownAsStored) {
  const struct {
    std::string name;
    std::string user_line;
    std::string report_start;
  } cases[] = {
      {"", "User....: \n", " Now has"},
      {"A\x01\x1b[31m\xDB", "User....: A\x01\x1b[31m\xDB\n",
       "A\x01\x1b[31m\xDB Now has"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    PutUsers({{c.name, 10, 45}});
    host.console.pieces.clear();
    ASSERT_FALSE(Update("20", "30", 0).halted);
    const std::string transcript = host.console.Transcript();
    EXPECT_NE(transcript.find(c.user_line), std::string::npos);
    EXPECT_NE(transcript.find("\n" + c.report_start), std::string::npos);
  }
}

TEST_F(UpdateUserRecordTest, NoWholeRecordEndsWithRuntimeError100) {
  const struct {
    int16_t user;
    std::size_t cut;  // bytes taken off the end of the file
  } cases[] = {{4, 0}, {10, 0}, {-1, 0}, {3, 1}, {3, 314}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    PutDemoUsers();
    std::string bytes = Users();
    bytes.resize(bytes.size() - c.cut);
    dir.Put("SFUSERS.DAT", bytes);
    host.console.pieces.clear();
    const Outcome out = Update("20", "30", c.user);
    EXPECT_EQ(out.halted, 100);
    ASSERT_EQ(host.console.pieces.size(), 1u);
    EXPECT_EQ(host.console.pieces[0].text.rfind("Runtime error 100 at ", 0),
              0u);
    EXPECT_EQ(Users(), bytes);
  }
}

// No users file, or a directory of its name, which no wait turns into one:
// reported at the first attempt.
// (The Windows host still refuses a directory with 5, which is waited for.)
TEST_F(UpdateUserRecordTest, MissingFileIsReportedAtOnce) {
#ifdef _WIN32
  for (const bool directory : {false}) {
#else
  for (const bool directory : {false, true}) {
#endif
    SCOPED_TRACE(directory ? "a directory of the name" : "no file");
    if (directory) std::filesystem::create_directory(Path());
    host.console.pieces.clear();
    const Outcome out = Update("20", "30", 1);
    EXPECT_EQ(out.halted, 1);
    EXPECT_EQ(host.console.Transcript(),
              "SFUSERS.DAT Not found\nProgram Halting...\a\n");
    EXPECT_EQ(host.console.ColoursOf("SFUSERS.DAT Not found"), kStart);
    EXPECT_EQ(host.console.ColoursOf("Program Halting"), kStart);
    EXPECT_TRUE(clock.delays.empty());
    EXPECT_EQ(std::filesystem::is_directory(Path()), directory);
  }
}

// A service that fails, or a disk that keeps other bytes than were written,
// at each step of the update: the run ends with the step's message or
// runtime error, and the users file is as it was (a record not on the disk
// is no upgrade, and a run again must not add the minutes twice).
TEST_F(UpdateUserRecordTest, AFaultAtEachStepEndsTheUpdate) {
  using fakes::DosCall;
  using platform::DosError;
  const std::string kUnable =
      "Please Wait...\n Unable to Update UsersFile \n Program Halting... \n";
  const std::string kUnchanged =
      "Please Wait...\nUnable to change Security Level\n";
  const struct {
    const char* what;
    fakes::DosFault fault;
    int code;
    std::string shown;  // a part of the transcript
    bool reported;      // the new level and minutes were shown
    bool kept;          // the users file is as it was
  } cases[] = {
      // Only a refusal is retried; any other failure is no users file.
      {"the open: no handle left",
       fakes::Fails(DosCall::Open, DosError::TooManyOpenFiles), 1,
       "SFUSERS.DAT Not found\nProgram Halting...\a\n", false, true},
      {"the fresh read under the lock",
       fakes::Fails(DosCall::Read, DosError::ReadFault, 2), 1,
       " Unable to Update UsersFile \n Program Halting... \n", false, true},
      {"the write: disk full",
       fakes::Fails(DosCall::Write, DosError::ShortWrite), 1, kUnable, false,
       true},
      {"the write: half the record",
       fakes::MovesOnly(DosCall::Write, kUserRecordSize / 2), 1, kUnable, false,
       true},
      {"the write: a fault", fakes::Fails(DosCall::Write, DosError::WriteFault),
       1, kUnable, false, true},
      {"the flush", fakes::Fails(DosCall::Commit, DosError::WriteFault), 1,
       kUnable, false, true},
      {"a write answered done that did not reach the file", fakes::Loses(), 1,
       kUnchanged, false, true},
      // The third read of the record is the check under the lock.
      {"the read-back: the level", fakes::Flips(kSecurityLevelOffset, 3), 1,
       kUnchanged, false, false},
      {"the read-back: the level's high byte",
       fakes::Flips(kSecurityLevelOffset + 1, 3), 1, kUnchanged, false, false},
      {"the read-back: the minutes", fakes::Flips(kMinutesOffset, 3), 1,
       kUnchanged, false, false},
      {"the read-back: the minutes' high byte",
       fakes::Flips(kMinutesOffset + 1, 3), 1, kUnchanged, false, false},
      // Before the drop file and the log are told of the upgrade.
      {"the close", fakes::Fails(DosCall::Close, DosError::WriteFault), 160,
       " Minutes This Call\nRuntime error 160 at ", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutDemoUsers();
    const std::string before = Users();
    host.console.pieces.clear();
    clock.delays.clear();
    Outcome out;
    {
      fakes::FaultyDosFiles faulty({c.fault});
      out = Update("20", "30", 1);
      EXPECT_TRUE(faulty.AllReached());
    }
    EXPECT_EQ(out.halted, c.code);
    const std::string transcript = host.console.Transcript();
    EXPECT_NE(transcript.find(c.shown), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Now has a securitylevel") != std::string::npos,
              c.reported);
    EXPECT_EQ(transcript.find("Minutes This Call") != std::string::npos,
              c.reported);
    if (c.fault.call == DosCall::Open) {
      EXPECT_EQ(transcript, c.shown);
      EXPECT_TRUE(clock.delays.empty());
    }
    if (c.kept) {
      EXPECT_TRUE(Users() == before);
    }
#ifndef _WIN32
    EXPECT_EQ(node::LockSeenByOtherNode(Path(), 0, 4096), SeenLock::None);
#endif
  }
}

#ifndef _WIN32
// Other nodes, and the Linux host's own calls.

TEST_F(UpdateUserRecordTest, FileHeldByAnotherNodeTimesOutAfterTenSeconds) {
  const struct {
    const char* why;
    double start;  // time of day at the first attempt
    bool read_only;
  } cases[] = {
      {"held at noon", 12 * 3600, false},
      {"held across midnight", 86395.5, false},
      {"read-only file", 12 * 3600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PutDemoUsers();
    const std::string before = Users();
    std::optional<OtherNode> holder;
    if (c.read_only) {
      std::filesystem::permissions(Path(),
                                   std::filesystem::perms::owner_read |
                                       std::filesystem::perms::group_read);
    } else {
      holder.emplace(node::OpensWith("SFUSERS.DAT", 0x12));  // deny all
      ASSERT_TRUE(holder->held());
    }
    host.console.pieces.clear();
    clock.delays.clear();
    clock.SetSeconds(c.start);
    const Outcome out = Update("20", "30", 1);
    EXPECT_EQ(out.halted, 1);
    // An attempt every half second from the start: twenty in ten seconds,
    // and nothing on the screen until the wait is over.
    EXPECT_EQ(clock.delays, std::vector<unsigned>(20, 500));
    // A file that cannot be written at all is no other node's doing.
    const std::string why =
        c.read_only ? "SFUSERS.DAT Is Read-Only" : "SFUSERS.DAT In Use";
    EXPECT_EQ(host.console.Transcript(), why + "\nProgram Halting...\a\n");
    EXPECT_EQ(host.console.ColoursOf(why), kStart);
    holder.reset();
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(Users(), before);
  }
}

TEST_F(UpdateUserRecordTest, FileReleasedDuringTheWaitOpensAtTheNextAttempt) {
  PutDemoUsers();
  OtherNode holder(node::OpensWith("SFUSERS.DAT", 0x22));  // deny write
  ASSERT_TRUE(holder.held());
  // The other node lets go after three seconds of waiting.
  clock.on_delay = [&](unsigned, std::size_t index) {
    if (index == 5) holder.Release();
  };
  const Outcome out = Update("20", "30", 1);
  ASSERT_FALSE(out.halted);
  const std::vector<unsigned> want = {500, 500, 500, 500, 500,  500, 100,
                                      100, 100, 100, 100, 1000, 500};
  EXPECT_EQ(clock.delays, want);
  EXPECT_EQ(host.console.Transcript().rfind("UserNumber... :1\n", 0), 0u);
  EXPECT_EQ(SecurityLevel(RecordOf(Users(), 1)), 20);
  EXPECT_EQ(Minutes(RecordOf(Users(), 1)), 75);
}

TEST_F(UpdateUserRecordTest, RecordLockedByAnotherProcessIsNeverWritten) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic lock" : "OFD lock");
    PutDemoUsers();
    const std::string before = Users();
    host.console.pieces.clear();
    std::optional<OtherNode> locker;
    clock.on_delay = [&](unsigned ms, std::size_t) {
      if (ms != 1000) return;
      locker.emplace(classic ? node::ClassicLock("SFUSERS.DAT", 315 + 100, 1)
                             : node::OfdLock("SFUSERS.DAT", 315, 315));
    };
    // The lock comes during the wait after the notice, after the first read.
    const Outcome out = Update("20", "30", 1);
    ASSERT_TRUE(locker && locker->held());
    EXPECT_EQ(out.halted, 1);
    const std::string transcript = host.console.Transcript();
    const std::string tail =
        " Unable to Update UsersFile \n Program Halting... \n";
    ASSERT_GE(transcript.size(), tail.size());
    EXPECT_EQ(transcript.substr(transcript.size() - tail.size()), tail);
    EXPECT_EQ(host.console.ColoursOf(" Unable to Update"), kGreen);
    EXPECT_EQ(Users(), before);
    locker.reset();
    clock.on_delay = nullptr;
  }
}

// Another node's record lock is waited for two seconds, in pauses of 50 ms:
// one that goes before is waited out, one that stays is a refusal.
TEST_F(UpdateUserRecordTest, RecordLockIsWaitedForTwoSeconds) {
  const struct {
    const char* what;
    int held_pauses;  // how many pauses the lock stays; -1 for good
    bool upgraded;
  } cases[] = {{"let go after 1.95 s", 39, true}, {"held for good", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutDemoUsers();
    const std::string before = Users();
    std::optional<OtherNode> locker;
    int pauses = 0;
    clock.delays.clear();
    clock.on_delay = [&](unsigned ms, std::size_t) {
      // Taken in the wait after the notice, after the first read.
      if (ms == 1000) locker.emplace(node::OfdLock("SFUSERS.DAT", 315, 315));
      if (ms == 50 && ++pauses == c.held_pauses) locker.reset();
    };
    const Outcome out = Update("20", "30", 1);
    clock.on_delay = nullptr;
    locker.reset();
    EXPECT_EQ(!out.halted, c.upgraded);
    EXPECT_EQ(pauses, c.upgraded ? c.held_pauses : 40);
    EXPECT_EQ(Users() != before, c.upgraded);
  }
}

// The test's clock moves on for the pauses of the lock waits too (as real
// time does), so that a try that spends a second on the guard counts as a
// second; put back at the end of the scope.
HookClock* GuardClock = nullptr;
struct GuardOnTheTestClock {
  platform::posix::LockWaitClock saved = platform::posix::LockClock;
  explicit GuardOnTheTestClock(HookClock& clock) {
    GuardClock = &clock;
    platform::posix::LockClock = {
        [] { return static_cast<int64_t>(GuardClock->now_ms); },
        [](int64_t ms) { GuardClock->now_ms += static_cast<uint64_t>(ms); }};
  }
  ~GuardOnTheTestClock() { platform::posix::LockClock = saved; }
  GuardOnTheTestClock(const GuardOnTheTestClock&) = delete;
  GuardOnTheTestClock& operator=(const GuardOnTheTestClock&) = delete;
};

// A flock that another program takes on the users file and keeps.
std::string FlockPath;
std::optional<OtherNode> FlockHolder;
uint64_t FlockTakenAt = 0;
void TakeFlock() {
  FlockHolder.emplace(node::FlockWholeFile(FlockPath));
  FlockTakenAt = GuardClock->now_ms;
}

// A flock that another program keeps holds the guard of every read and lock:
// each try of the record's waits spends a second on it. The waits still end
// two seconds after the flock came, not after forty tries.
TEST_F(UpdateUserRecordTest, GuardHeldForGoodEndsTheRecordWaitsInTwoSeconds) {
  const GuardOnTheTestClock guard_clock(clock);
  const struct {
    const char* when;
    bool at_first_read;  // else in the wait after the notice
    int code;
    const char* tail;
  } cases[] = {
      {"before the first read", true, 5, "Runtime error 005 at "},
      {"before the lock", false, 1,
       "Please Wait...\n Unable to Update UsersFile \n"
       " Program Halting... \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    PutDemoUsers();
    const std::string before = Users();
    host.console.pieces.clear();
    FlockPath = Path();
    if (c.at_first_read) {
      // The first positioning follows the open at once.
      Sys.lseek = [](int fd, off_t at, int whence) {
        Sys.lseek = kRealSyscalls.lseek;
        TakeFlock();
        return kRealSyscalls.lseek(fd, at, whence);
      };
    } else {
      clock.on_delay = [](unsigned ms, std::size_t) {
        if (ms == 1000) TakeFlock();
      };
    }
    const Outcome out = Update("20", "30", 1);
    Sys = kRealSyscalls;
    clock.on_delay = nullptr;
    ASSERT_TRUE(FlockHolder && FlockHolder->held());
    FlockHolder.reset();
    EXPECT_EQ(out.halted, c.code);
    // Two tries of a second each and the pause between them; no third try
    // once the two seconds are over.
    EXPECT_GE(clock.now_ms - FlockTakenAt, 2000u);
    EXPECT_LE(clock.now_ms - FlockTakenAt, 2100u);
    const std::string transcript = host.console.Transcript();
    EXPECT_NE(transcript.find(c.tail), std::string::npos) << transcript;
    EXPECT_TRUE(Users() == before);
  }
}

TEST_F(UpdateUserRecordTest, LockedFromTheStartTheFirstReadFails) {
  PutDemoUsers();
  const std::string before = Users();
  OtherNode locker(node::ClassicLock("SFUSERS.DAT", 315, 315));
  ASSERT_TRUE(locker.held());
  const Outcome out = Update("20", "30", 1);
  EXPECT_EQ(out.halted, 5);
  EXPECT_EQ(host.console.Transcript().rfind("Runtime error 005 at ", 0), 0u);
  EXPECT_EQ(Users(), before);
}

TEST_F(UpdateUserRecordTest, ChangeByAnotherNodeMeanwhileIsKept) {
  PutDemoUsers();
  // Another node gives the caller 100 minutes and changes a byte of the
  // record that this program does not interpret, after the first read.
  clock.on_delay = [&](unsigned ms, std::size_t) {
    if (ms != 1000) return;
    std::string bytes = Users();
    UserRecord other = RecordOf(bytes, 1);
    SetMinutes(other, 100);
    other[200] = 'Z';
    bytes.replace(315, 315, std::string(other.begin(), other.end()));
    const std::string path = Path();
    node::AskOtherNode([&] {
      FILE* f = fopen(path.c_str(), "r+b");
      fwrite(bytes.data(), 1, bytes.size(), f);
      return fclose(f);
    });
  };
  const Outcome out = Update("20", "30", 1);
  ASSERT_FALSE(out.halted);
  const UserRecord stored = RecordOf(Users(), 1);
  EXPECT_EQ(Minutes(stored), 130);
  EXPECT_EQ(stored[200], 'Z');
  // The screen shows the first read, the report what is stored now.
  const std::string transcript = host.console.Transcript();
  EXPECT_NE(transcript.find("Old SecurityLevel... : 10\n"), std::string::npos);
  EXPECT_NE(transcript.find("NEWCOMER Will have 130 Minutes"),
            std::string::npos);
}

TEST_F(UpdateUserRecordTest, TwoUpgradesOfOneCallerAtOnceBothCount) {
  PutDemoUsers();
  // A second node runs the whole update while this one waits after its first
  // read.
  clock.on_delay = [&](unsigned ms, std::size_t) {
    if (ms != 1000) return;
    const int code = node::AskOtherNode([] {
      fakes::TestHost other;
      RunArgs args;
      args.NewLevel = "20";
      args.AddTime = "30";
      ReadNumbers(args);
      try {
        UpdateUserRecord(args.new_level, args.add_time, 1);
      } catch (const runtime::HaltRequest& halt) {
        return 100 + halt.exit_code;
      }
      return 0;
    });
    EXPECT_EQ(code, 0);
  };
  ASSERT_FALSE(Update("20", "30", 1).halted);
  EXPECT_EQ(Minutes(RecordOf(Users(), 1)), 45 + 30 + 30);
  EXPECT_EQ(SecurityLevel(RecordOf(Users(), 1)), 20);
}

// Which bytes of SFUSERS.DAT another node finds locked, asked at each read
// and write of the update.
struct Observed {
  std::string path;
  std::vector<std::string> events;
};
Observed* Watch = nullptr;

std::string LocksSeen() {
  std::string seen;
  for (const int64_t at : {629, 630, 944, 945}) {
    const SeenLock lock = node::LockSeenByOtherNode(Watch->path, at, 1);
    seen += lock == SeenLock::None ? '-' : lock == SeenLock::Write ? 'W' : '?';
  }
  return seen;
}

TEST_F(UpdateUserRecordTest,
       LockCoversExactlyTheRecordAroundFreshReadAndWrite) {
  PutDemoUsers();
  Observed observed{Path(), {}};
  Watch = &observed;
  Sys.read = [](int fd, void* buf, size_t n) {
    Watch->events.push_back("read " + LocksSeen());
    return kRealSyscalls.read(fd, buf, n);
  };
  Sys.write = [](int fd, const void* buf, size_t n) {
    Watch->events.push_back("write " + LocksSeen());
    return kRealSyscalls.write(fd, buf, n);
  };
  Sys.fdatasync = [](int fd) {
    Watch->events.push_back("flush " + LocksSeen() +
                            (WorkingInWaitOf != 0 ? " in a wait" : ""));
    return kRealSyscalls.fdatasync(fd);
  };
  const Outcome out = Update("20", "30", 2);
  Sys = kRealSyscalls;
  ASSERT_FALSE(out.halted);
  // First read unlocked; the fresh read, the write, its flush and the
  // read-back check under the lock on bytes 630 to 944, so the record is on
  // the disk before any other node can read it; the record for the report
  // unlocked again.
  EXPECT_EQ(observed.events,
            (std::vector<std::string>{"read ----", "read -WW-", "write -WW-",
                                      "flush -WW-", "read -WW-", "read ----"}));
  EXPECT_EQ(node::LockSeenByOtherNode(Path(), 0, 4096), SeenLock::None);
}

TEST_F(UpdateUserRecordTest, FileIsClosedOnEveryWayOut) {
  PutDemoUsers();
  const std::string path = Path();
  auto open_elsewhere = [&] {
    // Deny all is refused while any handle of ours is still open.
    return node::AskOtherNode(
        [&] { return node::OpensWith("SFUSERS.DAT", 0x12)() ? 1 : 0; });
  };
  ASSERT_FALSE(Update("20", "30", 1).halted);
  EXPECT_EQ(open_elsewhere(), 1);
  ASSERT_EQ(Update("20", "30", 9).halted, 100);
  EXPECT_EQ(open_elsewhere(), 1);
}

#endif

}  // namespace
}  // namespace driver
