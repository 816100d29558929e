/*
 * Reads one 16 x 16 palette picture from a logo library file and keeps a bit set of visible logo
 * kinds. LoadLogoPicture gets the file and image index from LogoLibraryPath, then reads the colour
 * count, the colours, the image's offset and its pixels in that order, each read depending on the
 * ones before. CLogoVisibility is separate and touches no file.
 */
#include "vistrel/logo_library.h"

#include <string.h>

#include "vistrel/detail/tile_file.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

std::u16string LogoLibraryPath(const std::u16string& folder, uint16_t code, int* imageIndex) {
  // Code 0x1234 gives file 12.pli and image 0x34 = 52, while code 0x0A gives A.pli and image 0.
  const unsigned file = code < 256 ? code : (code >> 8);
  if (imageIndex) *imageIndex = code < 256 ? 0 : (code & 0xFF);
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string hex;
  unsigned v = file;
  // The body runs once even for 0, which gives the digit "0" rather than an empty name.
  do {
    hex.insert(hex.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  return folder + u"\\" + hex + u".pli";
}

uint32_t LoadLogoPicture(const std::u16string& folder, uint16_t code, LogoPicture* pic) {
  // The picture is made black and transparent before anything can fail, so the caller gets defined
  // contents with each result.
  memset(pic->rgb, 0, sizeof pic->rgb);
  for (auto& row : pic->transparent)
    for (bool& t : row) t = true;
  int index = 0;
  const std::u16string path = LogoLibraryPath(folder, code, &index);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kLogoFailed;
  uint32_t result = kLogoFailed;
  uint8_t count = 0;
  uint8_t palette[3 * 255] = {};  // zero-filled: nothing of a previous file can show through
  uint8_t off[4];
  uint8_t pixels[kLogoSide * kLogoSide];
  // A part the file does not hold is damage, and is told (the mark is then not drawn).
  const auto held = [&](uint64_t at, void* out, uint32_t bytes, const char16_t* what) {
    if (Vistrel_ReadAt(h, at, out, bytes)) return true;
    WCHAR text[160];
    swprintf(text, 160, u": the %s of image %d at %llu (%u bytes) lies beyond the file's end (the file has %lu bytes)",
             what, index, static_cast<unsigned long long>(at), bytes, static_cast<unsigned long>(GetFileSize(h, nullptr)));
    Vistrel_ReportDamage(path, text);
    return false;
  };
  // The offset table sits at 766 = 1 + 3 * 255 however few colours there are; the entry of image 2
  // is at 774.
  if (held(0, &count, 1, u"colour count") && (count == 0 || held(1, palette, 3u * count, u"colour table")) &&
      held(kPliImageTable + 4u * static_cast<uint32_t>(index), off, 4, u"image table entry")) {
    const uint32_t at = Vistrel_Le32(off);
    if (at == 0xFFFFFFFFu) {
      result = kLogoNoImage;
    } else if (held(at, pixels, sizeof pixels, u"pixels")) {
      for (int r = 0; r < kLogoSide; ++r)
        for (int x = 0; x < kLogoSide; ++x) {
          const uint8_t p = pixels[r * kLogoSide + x];
          // The count check also keeps the copy within the colours read from the file.
          if (p == kPliTransparent || p >= count) continue;
          pic->transparent[r][x] = false;
          memcpy(pic->rgb[r][x], palette + 3 * p, 3);
        }
      result = kLogoLoaded;
    }
  }
  CloseHandle(h);
  return result;
}

void CLogoVisibility::Set(uint32_t kind, int on) {
  if (kind > 255) return;
  // Kind 37 is bit 5 of word 1.
  if (on == 1) bits_[kind / 32] |= 1u << (kind % 32);
  else if (on == 0) bits_[kind / 32] &= ~(1u << (kind % 32));
}

int CLogoVisibility::Get(uint32_t kind) const {
  if (kind > 255) return 0;
  return (bits_[kind / 32] >> (kind % 32)) & 1;
}

int CLogoVisibility::Any() const {
  for (uint32_t b : bits_)
    if (b) return 1;
  return 0;
}
