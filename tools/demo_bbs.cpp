#include "demo_bbs.h"

#include <fstream>

namespace demo {
namespace {

void PutLe16(std::string& record, std::size_t offset, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  record[offset] = static_cast<char>(bits & 0xFF);
  record[offset + 1] = static_cast<char>(bits >> 8);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string UserRecordBytes(const DemoUser& user, int index) {
  std::string record(kUserRecordSize, '\0');
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    record[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(index) * 31) & 0xFF);
  }
  const std::size_t length = user.name.size() > 113 ? 113 : user.name.size();
  record[0] = static_cast<char>(length);
  record.replace(1, length, user.name.substr(0, length));
  PutLe16(record, 114, user.security_level);
  PutLe16(record, 134, user.minutes);
  return record;
}

std::string DropFileBytes(int number, const std::string& name, int minutes,
                          int security_level) {
  const std::string lines[30] = {
      std::to_string(number), name, "SOMEWHERE, EARTH", "555-0100", "2400",
      "1", std::to_string(minutes), "1024", "C:\\BBS\\NODE1", "TRUE",
      std::to_string(security_level), "0", "0", "3", "0", "0", "FALSE",
      "TRUE", "FALSE", "0", "TRUE", "1", "8", "0", "0", "0", "0", "0", "0", "0"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

void MakeDemoBbs(const std::filesystem::path& root,
                 const std::vector<DemoUser>& users, int caller) {
  std::string users_file;
  for (std::size_t i = 0; i < users.size(); ++i) {
    users_file += UserRecordBytes(users[i], static_cast<int>(i));
  }
  WriteFile(root / "sys" / "SFUSERS.DAT", users_file);
  WriteFile(root / "sys" / "HeySysOp.Log",
            "SYSOP Was Upgraded to a 255 Via The VORN\r\n");
  const DemoUser& who = users.at(static_cast<std::size_t>(caller));
  WriteFile(root / "node1" / "SFDOORS.DAT",
            DropFileBytes(caller, who.name, who.minutes, who.security_level));
}

std::vector<DemoUser> DemoUsers() {
  return {{"SYSOP", 255, 999},
          {"NEWCOMER", 10, 45},
          {"ADA LOVELACE", 20, 60},
          {"GRACE HOPPER", 10, 30}};
}

}  // namespace demo
