#pragma once
// Rewriting the drop file in the door's directory with the caller's upgrade.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/drop_file.h"

namespace dropfile {

/// The name the drop file is written under, as dosemu2 shows new DOS files.
inline constexpr std::string_view kRewriteName = "sfdoors.dat";

/// Reads the drop file of the current directory again and rewrites it with
/// the level text `new_level` and `add_time` more minutes. Every failure
/// ends the run.
void RefreshDoorFile(std::string_view new_level, int32_t add_time);

/// The 30 lines of the rewritten drop file, without line ends: each field in
/// its plain form, line 7 plus `add_time`, line 11 `new_level` as given.
std::array<std::string, kDoorLines> RewrittenLines(const DoorInfo& info,
                                                   std::string_view new_level,
                                                   int32_t add_time);

/// The rewritten drop file: the 30 lines, each with CR LF.
std::string RewrittenText(const DoorInfo& info, std::string_view new_level,
                          int32_t add_time);

/// Makes the rewritten drop file of `info` ahead, unseen, beside the drop
/// file in `door_path` (from the current directory), while the program waits
/// anyway: when the drop file that RefreshDoorFile reads there gives the same
/// text, its rewrite finds the new file on the disk already.
void PrepareDropFile(const DoorInfo& info, std::string_view door_path,
                     std::string_view new_level, int32_t add_time);

/// Replaces "sfdoors.dat" (any case) in the current directory with the 30
/// lines, all or nothing; a failure ends the run with its runtime error.
void RewriteDropFile(const DoorInfo& info, std::string_view new_level,
                     int32_t add_time);

}  // namespace dropfile
