// The guidance engine's clock: the host's tick count and local time in the program, a fake clock in
// tests. Tick intervals are unsigned 32-bit differences, so a wrapped tick count still measures.
#pragma once

#include <cstdint>

#include "wincompat/wintypes.h"

struct GUD_ClockSource {
  uint32_t (*tickCount)();
  void (*localTime)(SYSTEMTIME* time);
};

uint32_t GUD_GetTickCount();
void GUD_GetLocalTime(SYSTEMTIME* time);
// Null restores the host's functions.
void GUD_SetClock(const GUD_ClockSource* source);

inline uint32_t GUD_TicksSince(uint32_t earlier, uint32_t now) { return now - earlier; }
