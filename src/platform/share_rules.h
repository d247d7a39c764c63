#pragma once
// The DOS sharing rule as data, and the share-mode slots with which a host
// without DOS share modes emulates it: one-byte locks past every DOS offset,
// on Linux as OFD locks, on Windows (compatibility mode only) as LockFileEx
// locks. The rule itself is described before the code in
// posix/share_emulation.cpp.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/open_mode.h"

namespace platform {

/// Share-mode slots: one-byte locks past every DOS offset.
inline constexpr int64_t kShareSlotBase = 0x100000000;
enum ShareSlot : int {
  kSlotCompat = 0,       // held by a compatibility-mode open
  kSlotAnyDeny = 1,      // held by an open in any deny mode
  kSlotDenyRead = 2,     // held by a deny-read or deny-all open
  kSlotDenyWrite = 3,    // held by a deny-write or deny-all open
  kSlotReadAccess = 4,   // held by an open with read access
  kSlotWriteAccess = 5,  // held by an open with write access
  kSlotMutex = 15,       // write-locked for a moment around probe and claim
};

/// The kind of an open, from its DOS access-and-sharing byte: sharing mode
/// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none)
/// times 3 plus access (0 read, 1 write, 2 read/write); 15 kinds.
constexpr int OpenKind(uint8_t mode) {
  return SharingOf(mode) * 3 + AccessOf(mode);
}
inline constexpr int kOpenKinds = 15;

/// The DOS sharing rule for opens on one machine: row = an open already
/// held, column = a new open; 'Y' where the new open is allowed.
inline constexpr std::array<std::string_view, kOpenKinds> kShareRules = {
    // One column per new open, in the order of the rows: compatibility,
    // deny all, deny write, deny read, deny none, each read, write, read/write.
    "YYY------------",  // held: compatibility, read
    "YYY------------",  // compatibility, write
    "YYY------------",  // compatibility, read/write
    "---------------",  // deny all, read
    "---------------",  // deny all, write
    "---------------",  // deny all, read/write
    "------Y-----Y--",  // deny write, read
    "---------Y--Y--",  // deny write, write
    "------------Y--",  // deny write, read/write
    "-------Y-----Y-",  // deny read, read
    "----------Y--Y-",  // deny read, write
    "-------------Y-",  // deny read, read/write
    "------YYY---YYY",  // deny none, read
    "---------YYYYYY",  // deny none, write
    "------------YYY",  // deny none, read/write
};

/// The slots that an open of one kind holds, and the slots that, held by
/// another open, refuse it (bit n = slot n).
struct SlotPlan {
  uint8_t holds = 0;
  uint8_t refused_by = 0;
};
SlotPlan PlanFor(int kind);

}  // namespace platform
