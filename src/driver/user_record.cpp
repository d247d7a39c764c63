#include "driver/user_record.h"

#include "driver/timeout_clock.h"
#include "runtime/conversions.h"
#include "runtime/crt.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/record_file.h"
#include "runtime/share.h"

namespace driver {
namespace {

using runtime::RecordFile;

constexpr char kUsersFile[] = "SfUsers.dat";
// Other nodes hold the users file only for moments; ten seconds of refusals
// means it is not coming free.
constexpr int16_t kOpenTimeLimit = 10;
constexpr unsigned kRetryWait = 500;
constexpr uint16_t kAccessDenied =
    runtime::Code(runtime::DosError::AccessDenied);
// Another node holds the caller's record locked only for its own read, write,
// flush and check, a few milliseconds: the lock and the reads wait for it
// silently, this many seconds at most, before they count as refused. The
// wait counts the time that has passed, not the pauses: a try can itself
// spend about a second on the guard that another program or a stopped node
// holds.
constexpr int16_t kRecordLockTimeLimit = 2;
constexpr unsigned kRecordLockPause = 50;

uint16_t Le16(const UserRecord& record, std::size_t at) {
  return static_cast<uint16_t>(record[at] | record[at + 1] << 8);
}

void PutLe16(UserRecord& record, std::size_t at, uint16_t value) {
  record[at] = static_cast<uint8_t>(value & 0xFF);
  record[at + 1] = static_cast<uint8_t>(value >> 8);
}

[[noreturn]] void HaltWithBell(const char* message) {
  runtime::WriteLn(message);
  runtime::WriteLn("Program Halting...\a");
  runtime::Halt(1);
}

[[noreturn]] void UnableToUpdate() {
  runtime::WriteLn(" Unable to Update UsersFile ");
  runtime::WriteLn(" Program Halting... ");
  runtime::Halt(1);
}

// Opens the users file for reading and writing, trying again every half
// second while another node refuses it, for up to ten seconds.
void OpenUsersFile(RecordFile& users) {
  runtime::SetFileMode(runtime::ReadWriteCompat);
  const double start = SecondsNow();
  uint16_t result = 0;
  for (;;) {
    runtime::Reset(users, kUsersFile, kUserRecordSize, runtime::Share.OpenMode);
    runtime::SetFileMode(runtime::ReadWriteCompat);
    result = runtime::IOResult();
    if (result == kAccessDenied) runtime::Delay(kRetryWait);
    if (result != kAccessDenied || TimedOut(start, kOpenTimeLimit)) {
      break;
    }
  }
  // Still refused after the wait. Going on would fail on a file that is not
  // open. The last refusal tells another node from a file that cannot be
  // written at all (no write permission, a read-only file system).
  if (result == kAccessDenied) {
    if (runtime::ExtendedError() == runtime::DosError::SharingViolation) {
      HaltWithBell("SFUSERS.DAT In Use");
    }
    HaltWithBell("SFUSERS.DAT Is Read-Only");
  }
  if (result != 0) HaltWithBell("SFUSERS.DAT Not found");
}

// Reads record `user_number` under the automatic I/O check. A read that
// another node's record lock refuses is tried again for a moment first.
void ReadUserRecord(RecordFile& users, int16_t user_number,
                    UserRecord& record) {
  const double start = SecondsNow();
  for (;;) {
    runtime::Seek(users, user_number);
    runtime::IOCheck();
    runtime::ReadRecord(users, record.data());
    const uint16_t result = runtime::IOResult();
    if (result != kAccessDenied || TimedOut(start, kRecordLockTimeLimit)) {
      runtime::SetIoError(result);
      break;
    }
    runtime::Delay(kRecordLockPause);
  }
  runtime::IOCheck();
}

// Locks the caller's record, waiting a moment while another node holds it.
bool LockUserRecord(RecordFile& users, int16_t user_number) {
  const double start = SecondsNow();
  for (;;) {
    if (runtime::LockRecord(users, user_number)) return true;
    if (TimedOut(start, kRecordLockTimeLimit)) return false;
    runtime::Delay(kRecordLockPause);
  }
}

void ShowCaller(int16_t user_number, const UserRecord& record) {
  runtime::Write("UserNumber... :");
  runtime::Write(static_cast<long>(user_number));
  runtime::WriteLn();
  runtime::Write("User....: ");
  // The name is data of the file: it cannot forge console lines.
  runtime::WriteGlyphs(Name(record));
  runtime::WriteLn();
  runtime::Write("Old SecurityLevel... : ");
  runtime::Write(static_cast<long>(SecurityLevel(record)));
  runtime::WriteLn();
  runtime::WriteLn(std::string(42, ' '));
}

void Report(const UserRecord& record) {
  runtime::WriteGlyphs(Name(record));
  runtime::Write(" Now has a securitylevel of..: ");
  runtime::Write(static_cast<long>(SecurityLevel(record)));
  runtime::WriteLn();
  runtime::WriteGlyphs(Name(record));
  runtime::Write(" Will have ");
  runtime::Write(static_cast<long>(Minutes(record)));
  runtime::WriteLn(" Minutes This Call");
}

}  // namespace

std::string Name(const UserRecord& record) {
  const std::size_t length = record[kNameOffset];
  return std::string(
      reinterpret_cast<const char*>(record.data()) + kNameOffset + 1, length);
}

int16_t SecurityLevel(const UserRecord& record) {
  return static_cast<int16_t>(Le16(record, kSecurityLevelOffset));
}

void SetSecurityLevel(UserRecord& record, int16_t level) {
  PutLe16(record, kSecurityLevelOffset, static_cast<uint16_t>(level));
}

int16_t Minutes(const UserRecord& record) {
  return static_cast<int16_t>(Le16(record, kMinutesOffset));
}

void SetMinutes(UserRecord& record, int16_t minutes) {
  PutLe16(record, kMinutesOffset, static_cast<uint16_t>(minutes));
}

void AttentionTones() {
  // Each tone replaces the one before without a pause.
  for (unsigned hz = 700; hz <= 1100; hz += 100) {
    runtime::Sound(hz);
    runtime::Delay(100);
  }
  runtime::NoSound();
}

UserRecord UpdateUserRecord(int16_t new_level, int32_t add_time,
                            int16_t user_number,
                            const std::function<void()>& meanwhile) {
  RecordFile users;
  OpenUsersFile(users);

  UserRecord shown{};
  ReadUserRecord(users, user_number, shown);
  ShowCaller(user_number, shown);

  runtime::TextColor(142);
  AttentionTones();
  runtime::WriteLn(
      "Now Updating Users File & Door Data File... Please Wait...");
  // Gives the operator a moment to read the caller's details.
  runtime::Delay(1000, meanwhile);
  runtime::TextColor(2);

  // The record is locked before it is read again, so a change that another
  // node made since the first read is kept, and no node changes it between
  // this read and the write.
  runtime::Seek(users, user_number);
  runtime::IOCheck();
  if (!LockUserRecord(users, user_number)) UnableToUpdate();
  UserRecord record{};
  runtime::ReadRecord(users, record.data());
  if (runtime::IOResult() != 0) {
    runtime::UnlockRecord(users, user_number);
    UnableToUpdate();
  }
  const UserRecord before = record;
  SetSecurityLevel(record, new_level);
  // The sum keeps its low 16 bits.
  const int16_t new_minutes = runtime::AddMinutes(Minutes(record), add_time);
  SetMinutes(record, new_minutes);
  runtime::Seek(users, user_number);
  runtime::IOCheck();
  runtime::WriteRecord(users, record.data());
  // The record is on the disk before the unlock lets another node read it,
  // as dosemu2 nodes do it, and before the run tells anyone of the upgrade.
  if (!runtime::IoPending()) runtime::Commit(users);
  if (runtime::IOResult() != 0) {
    // A write that stopped part-way (a full disk, a file-size limit) would
    // leave the record half new, and a record that did not reach the disk
    // is no upgrade: a run that reports the failure must leave the record as
    // it was, or the next run would add the minutes twice. The old bytes go
    // back over it, and to the disk: whatever let the first part of the new
    // record through lets the same part of the old one through.
    runtime::Seek(users, user_number);
    runtime::WriteRecord(users, before.data());
    if (!runtime::IoPending()) runtime::Commit(users);
    static_cast<void>(runtime::IOResult());
    runtime::UnlockRecord(users, user_number);
    UnableToUpdate();
  }

  // The file must hold what was written before the drop file and the log
  // are told about it. The check reads under the lock: another node that
  // upgrades the same caller writes only after the unlock.
  UserRecord written{};
  runtime::Seek(users, user_number);
  runtime::IOCheck();
  runtime::ReadRecord(users, written.data());
  runtime::IOCheck();
  runtime::UnlockRecord(users, user_number);
  if (SecurityLevel(written) != new_level || Minutes(written) != new_minutes) {
    runtime::WriteLn("Unable to change Security Level");
    runtime::Halt(1);
  }

  // The report shows what the file holds now, another node's change included.
  UserRecord read_back{};
  ReadUserRecord(users, user_number, read_back);
  Report(read_back);
  // Leaves the report on the screen for a moment.
  runtime::Delay(500);
  runtime::Close(users);
  runtime::IOCheck();
  return read_back;
}

}  // namespace driver
