// The start-up check of a user data file: a file cut short (the device lost power while it was
// rewritten, or it was damaged otherwise) is repaired: a settings file (".ini") from its backup
// "<path without extension>Back.ini", any other file by deleting it.
#pragma once

#include "wincompat/wintypes.h"

// 0 when the file is sound, 1 when it was repaired, -1 on error (no name, nothing to check, a file
// that cannot be read, no backup, a failed delete or copy). A name that is a device path ("\...") is
// used as it stands; a plain ini name lies beside the program. A "<path>.new" left by a rewrite that
// never finished is removed first.
int CheckDataFile(const WCHAR* name, int isIni);
