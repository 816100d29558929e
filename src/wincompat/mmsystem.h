// Sound: PlaySoundW of PCM WAV files.
#pragma once

#include "wincompat/wintypes.h"

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_PURGE 0x0040
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000

// A null sound stops what is playing. A file that is missing, unreadable or not a complete PCM WAV
// is refused with FALSE. SND_SYNC returns when the sound has played; SND_ASYNC at once. A new sound
// stops the one playing, unless SND_NOSTOP is given, which refuses the new one instead.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
