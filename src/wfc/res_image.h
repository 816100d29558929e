// One bitmap of the image resource file "OrvikResource.dat" (the path in section "Setting", key
// "ResourceFile"), held as a DIB section and blitted plainly or with a transparent colour. Screens,
// controls and the map screen hold these as members. The file's layout is in tools/reswriter's
// res_writer.h.
#pragma once

#include <cstdint>
#include <string>

#include "wincompat/wingdi.h"

class CResImage {
 public:
  CResImage() = default;
  virtual ~CResImage();
  CResImage(const CResImage&) = delete;
  CResImage& operator=(const CResImage&) = delete;

  // Forwards to LoadFromResourceFile.
  int Load(int32_t imageId);
  // 1 when the image was loaded into a new DIB section held by this object, 0 otherwise (nothing
  // held then). A bitmap held before is freed first, so a reload cannot leak.
  int LoadFromResourceFile(int32_t imageId);
  // Copies the image's top-left width x height pixels to (x, y) of dc, or of the window's own DC
  // when dc is null; rop 0 means SRCCOPY. BitBlt's result, or 0 with no bitmap or no DC.
  BOOL Blt(int x, int y, int width, int height, HWND window, HDC dc, DWORD rop);
  // The same without stretching, leaving out the pixels of transparentColour.
  BOOL TransparentBlt(int x, int y, int width, int height, COLORREF transparentColour, HWND window, HDC dc);

  // Why the last load on this thread failed, naming the file, the image id and what is wrong (for
  // the error box and the log); empty after a load that succeeded.
  static const std::u16string& LastFailure();

  HBITMAP GetBitmap() const { return bitmap_; }
  // Frees the held bitmap (for callers that drop an image before loading another).
  void Free();

 private:
  // The memory DC with the bitmap selected, created on the first blit; null on failure.
  HDC PrepareSource(HWND window);

  HDC memoryDc_ = nullptr;
  [[maybe_unused]] uint32_t spare_ = 0;
  HBITMAP bitmap_ = nullptr;
};
