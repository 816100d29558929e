// Path helpers shared by the file functions of the host layer.
#pragma once

#include <string>
#include <string_view>

#include "wincompat/wintypes.h"

// True when hostPath exists and, with every symlink resolved, lies in the device root.
bool HostPath_InsideRoot(const std::string& hostPath);

// ASCII case folding, as the device's FAT card compares names.
inline char16_t HostPath_Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool HostPath_FoldEqual(std::string_view a, std::string_view b);

inline bool HostPath_IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
