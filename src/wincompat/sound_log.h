// What PlaySoundW played, for tests: one entry per accepted sound, whatever the backend.
#pragma once

#include <string>
#include <vector>

#include "wincompat/wintypes.h"

struct SoundLogEntry {
  std::u16string path;  // the device path as given
  DWORD flags = 0;
  unsigned sampleRate = 0;
  unsigned channels = 0;
  unsigned bitsPerSample = 0;
  unsigned durationMs = 0;
};

std::vector<SoundLogEntry> SoundLog_Entries();
void SoundLog_Clear();
// The name of the backend in use: "headless" or "sdl".
std::string Sound_BackendName();
