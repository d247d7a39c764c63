#include "platform/share_rules.h"

namespace platform {
namespace {

constexpr uint8_t Bit(int slot) { return static_cast<uint8_t>(1u << slot); }

}  // namespace

SlotPlan PlanFor(int kind) {
  const int sharing = kind / 3;
  const int access = kind % 3;
  const bool reads = access != 1;
  const bool writes = access != 0;
  SlotPlan plan;
  if (reads) plan.holds |= Bit(kSlotReadAccess);
  if (writes) plan.holds |= Bit(kSlotWriteAccess);
  if (sharing == 0) {
    plan.holds |= Bit(kSlotCompat);
    plan.refused_by |= Bit(kSlotAnyDeny);
    return plan;
  }
  const bool denies_read = sharing == 1 || sharing == 3;
  const bool denies_write = sharing == 1 || sharing == 2;
  plan.holds |= Bit(kSlotAnyDeny);
  if (denies_read) plan.holds |= Bit(kSlotDenyRead);
  if (denies_write) plan.holds |= Bit(kSlotDenyWrite);
  plan.refused_by |= Bit(kSlotCompat);
  if (reads) plan.refused_by |= Bit(kSlotDenyRead);
  if (writes) plan.refused_by |= Bit(kSlotDenyWrite);
  if (denies_read) plan.refused_by |= Bit(kSlotReadAccess);
  if (denies_write) plan.refused_by |= Bit(kSlotWriteAccess);
  return plan;
}

}  // namespace platform
