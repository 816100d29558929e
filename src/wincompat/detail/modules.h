// What other files of the host layer may ask of the module table.
#pragma once

#include <string>

#include "wincompat/wintypes.h"

// The host path of a library loaded by LoadLibraryW; false for a handle that is not loaded (and for
// the core library, which is the host layer itself and has no file of its own on the device).
bool HostModule_HostPath(HMODULE module, std::string* hostPath);
