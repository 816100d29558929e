/*
 * Finds compiled-in bitmap file images by id and part, and serves them as a packed DIB, a bitmap
 * or an icon. Lookups go through Find, and InfoOf turns away a missing image or one too short for
 * its two headers before a field is used. FindBitmapResource hands out a pointer into the table's
 * own data, which the caller must not free, while the bitmaps and icons are new GDI objects that
 * the caller has to destroy.
 */
#include "vistrel/library_resources.h"

#include <string.h>

// The generated table (see tools/tilewriter/make_resources.cpp).
extern const VistrelResource kVistrelResourceTable[];
extern const size_t kVistrelResourceTableCount;

namespace {

const VistrelResource* Find(int id, int part) {
  for (size_t i = 0; i < kVistrelResourceTableCount; ++i)
    if (kVistrelResourceTable[i].id == id && kVistrelResourceTable[i].part == part)
      return &kVistrelResourceTable[i];
  return nullptr;
}

constexpr size_t kFileHeader = sizeof(BITMAPFILEHEADER);

// The info header of an image, when the image holds one whole.
bool InfoOf(const VistrelResource* r, BITMAPINFOHEADER* h) {
  // Takes the null of a failed Find as well, so callers pass its result straight in.
  if (!r || r->size < kFileHeader + sizeof(BITMAPINFOHEADER)) return false;
  // The header follows a 14-byte file header and may be misaligned there, so it is copied out.
  memcpy(h, r->data + kFileHeader, sizeof *h);
  // A negative height is a top-down image and is accepted; LoadPart takes its absolute value.
  return h->biSize >= sizeof(BITMAPINFOHEADER) && h->biWidth > 0 && h->biHeight != 0;
}

// A bitmap of the part's image in the display's format; two-colour images stay 1-bit.
HBITMAP LoadPart(int id, int part) {
  const VistrelResource* r = Find(id, part);
  BITMAPINFOHEADER h;
  if (!InfoOf(r, &h)) return nullptr;
  HBITMAP dib = Gdi_LoadBitmapFromMemory(r->data, r->size);
  if (!dib || h.biBitCount == 1) return dib;
  const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  HDC screen = GetDC(nullptr);
  HBITMAP out = screen ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  HDC src = screen ? CreateCompatibleDC(screen) : nullptr;
  HDC dst = screen ? CreateCompatibleDC(screen) : nullptr;
  if (out && src && dst) {
    HGDIOBJ oldSrc = SelectObject(src, dib);
    HGDIOBJ oldDst = SelectObject(dst, out);
    BitBlt(dst, 0, 0, width, height, src, 0, 0, SRCCOPY);
    // Both bitmaps leave their DCs before the DCs go, since a bitmap still selected can be neither
    // deleted nor selected elsewhere.
    SelectObject(src, oldSrc);
    SelectObject(dst, oldDst);
  } else if (out) {
    DeleteObject(out);
    out = nullptr;
  }
  if (src) DeleteDC(src);
  if (dst) DeleteDC(dst);
  if (screen) ReleaseDC(nullptr, screen);
  DeleteObject(dib);
  return out;
}

}  // namespace

const VistrelResource* VistrelResources(size_t* count) {
  if (count) *count = kVistrelResourceTableCount;
  return kVistrelResourceTable;
}

bool FindBitmapResource(int id, const uint8_t** dib, size_t* size) {
  const VistrelResource* r = Find(id, 0);
  BITMAPINFOHEADER h;
  if (!InfoOf(r, &h)) return false;
  *dib = r->data + kFileHeader;
  *size = r->size - kFileHeader;
  return true;
}

HBITMAP LoadResourceBitmap(int id) { return LoadPart(id, 0); }

HICON LoadResourceIcon(int id) {
  HBITMAP color = LoadPart(id, 0);
  HBITMAP mask = LoadPart(id, 1);
  HICON icon = nullptr;
  if (color && mask) {
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mask;
    ii.hbmColor = color;
    icon = CreateIconIndirect(&ii);
  }
  // CreateIconIndirect copies the bitmaps, so both are deleted whether or not the icon was made.
  if (color) DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}
