#pragma once
// Rewriting the drop file in the door's directory with the caller's upgrade.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/drop_file.h"
#include "runtime/atomic_file.h"

namespace dropfile {

/// The name the drop file is written under, as dosemu2 shows new DOS files.
inline constexpr std::string_view kRewriteName = "sfdoors.dat";

/// The rewritten drop file made ahead of the rewrite: `file`, not committed,
/// holds `text` (when it is open).
struct MadeAhead {
  std::string text;
  runtime::AtomicFile file;
};

/// Reads the drop file of the current directory again and rewrites it with
/// the level text `new_level` and `add_time` more minutes, taking `ahead`
/// when it fits (see RewriteDropFile). Every failure ends the run.
void RefreshDoorFile(std::string_view new_level, int32_t add_time,
                     MadeAhead* ahead = nullptr);

/// The 30 lines of the rewritten drop file, without line ends: each field in
/// its plain form, line 7 plus `add_time`, line 11 `new_level` as given.
std::array<std::string, kDoorLines> RewrittenLines(const DoorInfo& info,
                                                   std::string_view new_level,
                                                   int32_t add_time);

/// The rewritten drop file: the 30 lines, each with CR LF.
std::string RewrittenText(const DoorInfo& info, std::string_view new_level,
                          int32_t add_time);

/// Replaces "sfdoors.dat" (any case) in the current directory with the 30
/// lines, all or nothing; a failure ends the run with its runtime error.
/// The file made ahead, when it holds these very bytes and its target is the
/// full name of the file here, is the one put in place; else it is given up
/// first.
void RewriteDropFile(const DoorInfo& info, std::string_view new_level,
                     int32_t add_time, MadeAhead* ahead = nullptr);

}  // namespace dropfile
