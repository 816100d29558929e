/*
 * Forwards get and release calls through one accessor table shared by all callers.
 */
#include "routeplan/loc_position_if.h"

namespace {
LOC_PositionAccess gAccess;
}  // namespace

// Replaces both entries together, so one left unset becomes null.
void LOC_SetPositionAccess(const LOC_PositionAccess& access) { gAccess = access; }

LOC_PositionIf* LOC_PositionInstanceViaTable() { return gAccess.get != nullptr ? gAccess.get() : nullptr; }

void LOC_PositionDestroyViaTable() {
  if (gAccess.release != nullptr) gAccess.release();
}
