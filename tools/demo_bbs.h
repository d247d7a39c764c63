#pragma once
// A small BBS of our own making: a users file, a drop file and a sysop log.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo {

inline constexpr std::size_t kUserRecordSize = 315;

struct DemoUser {
  std::string name;
  int16_t security_level = 10;
  int16_t minutes = 45;
};

/// One users-file record: the name with its length byte, the level at 114
/// and the minutes at 134 (little-endian); the other bytes a fixed pattern
/// that an update must leave as it was.
std::string UserRecordBytes(const DemoUser& user, int index);

/// A drop file of 30 CR LF lines for caller `number` named `name`.
std::string DropFileBytes(int number, const std::string& name, int minutes,
                          int security_level);

/// Writes `root`/sys/SFUSERS.DAT with `users`, `root`/sys/HeySysOp.Log with
/// one earlier line, and `root`/node1/SFDOORS.DAT for caller `caller`.
void MakeDemoBbs(const std::filesystem::path& root,
                 const std::vector<DemoUser>& users, int caller);

/// The users of the demo BBS.
std::vector<DemoUser> DemoUsers();

}  // namespace demo
