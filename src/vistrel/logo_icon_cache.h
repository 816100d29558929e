// The logo icon cache: one icon per logo code, made on first use from the logo icon libraries and kept
// until the cache is cleared or the logo folder changes. Icons stay owned by the cache.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wincompat/wingdi.h"

class CLogoIconCache {
 public:
  CLogoIconCache() = default;
  ~CLogoIconCache();
  CLogoIconCache(const CLogoIconCache&) = delete;
  CLogoIconCache& operator=(const CLogoIconCache&) = delete;

  // The icon of a code, or null when its picture cannot be read; a failed code is not retried until
  // Clear. Code 0 never has an icon.
  HICON GetIcon(uint16_t code);
  void Clear();
  // Clears the cache; a null folder leaves none.
  void SetFolder(const WCHAR* folder);
  const WCHAR* GetFolder() const { return hasFolder_ ? folder_.c_str() : nullptr; }
  size_t capacity() const { return codes_.size(); }

 private:
  void Store(uint16_t code, HICON icon);

  std::vector<uint16_t> codes_;  // 0 marks a free slot
  std::vector<HICON> icons_;
  std::u16string folder_;
  bool hasFolder_ = false;
};

// Builds the icon of one logo code from the library in the folder (a fully transparent icon when the
// library has no such image); null on any failure.
HICON MakeLogoIcon(const std::u16string& folder, uint16_t code);
