// Optional libraries beside the program: calling one export of one, and testing that one is there.
#pragma once

#include "wincompat/wintypes.h"

// Loads the library from the program's folder, calls the export without arguments and frees the
// library: 1 when the export was found and called, 0 when the library or the export is missing.
int MODULE_CallExport(const WCHAR* module, const WCHAR* name);
// The library loaded from the program's folder by absolute path (free it with FreeLibrary), or null
// when the name is not a plain file name or the library is missing.
HMODULE MODULE_Load(const WCHAR* module);
// 1 when the library loads from the program's folder (it is freed again at once), else 0.
int MODULE_IsPresent(const WCHAR* module);
