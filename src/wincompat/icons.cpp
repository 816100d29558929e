// The program's own icon resources: PNG images compiled into the program and registered by id at
// start-up; LoadIconW and LoadImageW (IMAGE_ICON) make icons of them, scaled to a size when one is
// asked. A pixel less than half opaque is left out of the icon.
#include <cairo.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "wincompat/host.h"
#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

namespace {

// The mutex and the table are made on first use, so an image can be registered from another file's
// static initialiser.
std::mutex& IconMutex() {
  static std::mutex m;
  return m;
}
std::map<WORD, std::vector<uint8_t>>& IconTable() {
  static std::map<WORD, std::vector<uint8_t>> table;
  return table;
}

// A read position over bytes it does not own; the vector behind data must outlive the decoding.
struct PngReader {
  const uint8_t* data;
  size_t length;
  size_t at = 0;
};

// The callback cairo pulls PNG bytes through. Since at never passes length, the subtraction cannot
// wrap, and a truncated image ends in a read error.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (length > r->length - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Decodes the PNG, samples it to the wanted size and builds a colour bitmap and a one-bit mask,
// from which the icon is made. Returns null for an unknown id, an image that does not decode or a
// bitmap that cannot be made.
HICON MakeIcon(WORD id, int cx, int cy) {
  std::vector<uint8_t> png;
  {
    std::lock_guard<std::mutex> l(IconMutex());
    auto it = IconTable().find(id);
    if (it == IconTable().end()) return nullptr;
    // The bytes are copied so that decoding runs without the lock and a new registration of the id
    // cannot free them meanwhile.
    png = it->second;
  }
  PngReader reader{png.data(), png.size()};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  // On failure cairo returns a surface in an error state, not null, and that surface must be
  // destroyed too.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  const int sw = cairo_image_surface_get_width(image), sh = cairo_image_surface_get_height(image);
  // Each axis falls back to the image's own size by itself, so cx 32 with cy 0 keeps the original
  // height.
  const int w = cx > 0 ? cx : sw, h = cy > 0 ? cy : sh;
  const int sstride = cairo_image_surface_get_stride(image);
  const unsigned char* sbits = cairo_image_surface_get_data(image);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* colourBits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &colourBits, nullptr, 0);
  // Mask rows are padded to 16 bits: a width of 16 takes 2 bytes, a width of 17 takes 4.
  const long maskStride = ((w + 15) / 16) * 2;
  std::vector<uint8_t> mask(static_cast<size_t>(maskStride) * h, 0);
  if (!colour || !colourBits) {
    if (colour) DeleteObject(colour);
    cairo_surface_destroy(image);
    return nullptr;
  }
  for (int y = 0; y < h; ++y) {
    // Rows of 32-bit pixels need no padding, so the row length is exactly w * 4.
    auto* row = static_cast<uint8_t*>(colourBits) + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      // Nearest source pixel; cairo's ARGB32 is premultiplied, native-endian.
      uint32_t p = 0;
      std::memcpy(&p, sbits + static_cast<size_t>(y * sh / h) * sstride + static_cast<size_t>(x * sw / w) * 4, 4);
      const uint32_t a = p >> 24;
      uint8_t* out = row + x * 4;
      if (a < 128) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        mask[static_cast<size_t>(y) * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out[0] = out[1] = out[2] = out[3] = 0;  // black under the mask: the screen shows through
      } else {
        // Undoes the premultiplication: a stored 64 at alpha 128 becomes 64 * 255 / 128 = 127. The
        // branch guarantees an alpha of at least 128, so there is no division by zero.
        const auto un = [a](uint32_t c) { return static_cast<uint8_t>(c * 255 / a); };
        out[0] = un(p & 0xFF);
        out[1] = un((p >> 8) & 0xFF);
        out[2] = un((p >> 16) & 0xFF);
        out[3] = 0;
      }
    }
  }
  cairo_surface_destroy(image);
  HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, mask.data());
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmMask = maskBitmap;
  icon.hbmColor = colour;
  HICON made = maskBitmap ? CreateIconIndirect(&icon) : nullptr;
  // Both bitmaps belong to this function and are freed whether or not the icon was made.
  if (maskBitmap) DeleteObject(maskBitmap);
  DeleteObject(colour);
  return made;
}

}  // namespace

// Registering an id again replaces its image; icons already made keep their own pixels.
void Host_RegisterIconResource(WORD id, const void* png, size_t length) {
  std::lock_guard<std::mutex> l(IconMutex());
  if (!png || length == 0) {
    IconTable().erase(id);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(png);
  IconTable()[id].assign(bytes, bytes + length);
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  // Only numeric ids are looked up. Id 0 is the same as a null name and is refused.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  return MakeIcon(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), 0, 0);
}

// The sized form of LoadIconW; a cx or cy of 0 or less keeps the image's size on that axis.
HANDLE Host_LoadIconImage(LPCWSTR name, int cx, int cy) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  return MakeIcon(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), cx, cy);
}
