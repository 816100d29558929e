// Test hooks of the registry store.
#pragma once

#include <string>

// Forgets the store held in memory, so that the next call reads it back from its file.
void HostRegistry_DropCache();
// The host file the store lives in (in the current device root).
std::string HostRegistry_FilePath();
