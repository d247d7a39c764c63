// Fuzzes the users-record upgrade on a real users file. The input holds the
// caller's number, the NewLevel and AddTime words and the users file:
//   2 bytes  user number, signed little-endian
//   1 byte   n, then n bytes of NewLevel (n taken modulo 32)
//   1 byte   m, then m bytes of AddTime (m taken modulo 32)
//   the rest the bytes of SFUSERS.DAT
// With a whole record for the caller, only its level and minutes may change
// and the report shows what the file holds; without one, the run ends with
// runtime error 100 and the file is as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_program.h"
#include "driver/user_record.h"
#include "fuzz_host.h"
#include "runtime/conversions.h"
#include "runtime/halt.h"

namespace {

constexpr std::size_t kRecord = driver::kUserRecordSize;

struct Input {
  int16_t user_number = 0;
  std::string new_level;
  std::string add_time;
  std::string users_file;
};

bool Take(std::string_view& rest, std::size_t n, std::string_view& out) {
  if (rest.size() < n) return false;
  out = rest.substr(0, n);
  rest.remove_prefix(n);
  return true;
}

bool Parse(const uint8_t* data, std::size_t size, Input& in) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view part;
  if (!Take(rest, 2, part)) return false;
  in.user_number = static_cast<int16_t>(static_cast<uint8_t>(part[0]) |
                                        static_cast<uint8_t>(part[1]) << 8);
  if (!Take(rest, 1, part)) return false;
  if (!Take(rest, static_cast<uint8_t>(part[0]) % 32, part)) return false;
  in.new_level = part;
  if (!Take(rest, 1, part)) return false;
  if (!Take(rest, static_cast<uint8_t>(part[0]) % 32, part)) return false;
  in.add_time = part;
  in.users_file = rest;
  return true;
}

int16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                              static_cast<uint8_t>(bytes[at + 1]) << 8);
}

void ExpectShown(const std::string& text) {
  if (fuzz::ConsoleText().find(text) == std::string::npos) {
    fuzz::Fail("the console does not show \"" + text + "\"");
  }
}

// The decoding helpers against the raw bytes, and the setters against every
// byte they must leave alone.
void CheckFields(std::string_view raw) {
  driver::UserRecord record{};
  for (std::size_t i = 0; i < kRecord; ++i) record[i] = static_cast<uint8_t>(raw[i]);
  const std::size_t length = static_cast<uint8_t>(raw[0]);
  if (driver::Name(record) != raw.substr(1, length)) fuzz::Fail("Name");
  if (driver::SecurityLevel(record) != Le16(raw, 114)) fuzz::Fail("SecurityLevel");
  if (driver::Minutes(record) != Le16(raw, 134)) fuzz::Fail("Minutes");
  const driver::UserRecord before = record;
  const int16_t level = Le16(raw, 134);
  const int16_t minutes = Le16(raw, 114);
  driver::SetSecurityLevel(record, level);
  driver::SetMinutes(record, minutes);
  if (driver::SecurityLevel(record) != level || driver::Minutes(record) != minutes) {
    fuzz::Fail("a setter does not read back");
  }
  for (std::size_t i = 0; i < kRecord; ++i) {
    if (i == 114 || i == 115 || i == 134 || i == 135) continue;
    if (record[i] != before[i]) fuzz::Fail("a setter changed byte " + std::to_string(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InstallFuzzHost();
  Input in;
  if (!Parse(data, size, in)) return 0;
  fuzz::PutFile("SFUSERS.DAT", in.users_file);

  fuzz::ResetRunState();
  driver::RunArgs args;
  args.NewLevel = in.new_level;
  args.AddTime = in.add_time;
  driver::ReadNumbers(args);
  int exit_code = -1;
  driver::UserRecord returned{};
  try {
    returned =
        driver::UpdateUserRecord(args.new_level, args.add_time, in.user_number);
  } catch (const runtime::HaltRequest& halt) {
    exit_code = halt.exit_code;
  }
  const std::string after = fuzz::GetFile("SFUSERS.DAT");
  const std::string& before = in.users_file;
  if (after.size() != before.size()) fuzz::Fail("the users file changed its length");

  const int64_t n = in.user_number;
  const bool whole = n >= 0 && static_cast<uint64_t>(n + 1) * kRecord <= before.size();
  if (!whole) {
    if (exit_code != 100) {
      fuzz::Fail("no record for the caller, yet the exit code is " +
                 std::to_string(exit_code));
    }
    ExpectShown("Runtime error 100 at ");
    if (after != before) fuzz::Fail("a file without the caller's record changed");
    return 0;
  }

  if (exit_code != -1) fuzz::Fail("the upgrade ended with " + std::to_string(exit_code));
  const std::size_t at = static_cast<std::size_t>(n) * kRecord;
  const std::string_view old_record = std::string_view(before).substr(at, kRecord);
  const std::string_view new_record = std::string_view(after).substr(at, kRecord);
  CheckFields(old_record);
  CheckFields(new_record);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::size_t in_record = i - at;
    if (i >= at && (in_record == 114 || in_record == 115 || in_record == 134 ||
                    in_record == 135)) {
      continue;
    }
    if (after[i] != before[i]) fuzz::Fail("byte " + std::to_string(i) + " changed");
  }
  const auto want_level = static_cast<int16_t>(runtime::StrToInt(in.new_level));
  // The low 16 bits of the sum, taken without a signed overflow.
  const auto want_minutes = static_cast<int16_t>(
      static_cast<uint16_t>(Le16(old_record, 134)) +
      static_cast<uint16_t>(runtime::StrToInt(in.add_time)));
  if (Le16(new_record, 114) != want_level) fuzz::Fail("the stored level");
  if (Le16(new_record, 134) != want_minutes) fuzz::Fail("the stored minutes");
  for (std::size_t i = 0; i < kRecord; ++i) {
    if (returned[i] != static_cast<uint8_t>(new_record[i])) {
      fuzz::Fail("the returned record is not the stored one");
    }
  }

  // A name longer than 113 characters takes in the level and the minutes, so
  // the report, made from the record read back, shows the name as it is now.
  const std::string old_name(old_record.substr(1, static_cast<uint8_t>(old_record[0])));
  const std::string new_name(new_record.substr(1, static_cast<uint8_t>(new_record[0])));
  ExpectShown("UserNumber... :" + std::to_string(n));
  ExpectShown("User....: " + old_name);
  ExpectShown("Old SecurityLevel... : " + std::to_string(Le16(old_record, 114)));
  ExpectShown(new_name + " Now has a securitylevel of..: " + std::to_string(want_level));
  ExpectShown(new_name + " Will have " + std::to_string(want_minutes) +
              " Minutes This Call");
  return 0;
}
