/*
 * Forwards tick and local-time reads through one replaceable pointer to a function table, which
 * starts at the host's table and is never null.
 */
#include "guidance/gud_clock.h"

#include "wincompat/winbase.h"

namespace {
uint32_t HostTicks() { return GetTickCount(); }
void HostTime(SYSTEMTIME* time) { GetLocalTime(time); }
const GUD_ClockSource kHost = {&HostTicks, &HostTime};
const GUD_ClockSource* gClock = &kHost;
}  // namespace

uint32_t GUD_GetTickCount() { return gClock->tickCount(); }
void GUD_GetLocalTime(SYSTEMTIME* time) { gClock->localTime(time); }
void GUD_SetClock(const GUD_ClockSource* source) { gClock = source != nullptr ? source : &kHost; }
