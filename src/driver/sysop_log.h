#pragma once
// The sysop's log of upgrades, HeySysOp.Log in the BBS system directory.

#include <cstdint>
#include <string_view>

namespace driver {

/// Appends "<name> Was Upgraded to a <level> Via The VORN" to the existing
/// HeySysOp.Log of the current directory, each control byte of the name as
/// "?". A log that cannot be opened or closed is reported and ends the run
/// with exit code 1.
void AppendSysopLog(std::string_view user_name, int16_t level);

}  // namespace driver
