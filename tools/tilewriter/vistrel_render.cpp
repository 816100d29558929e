// vistrel-render: draws one view of a device folder's map through the drawing library into a PNG.
//   vistrel-render --device DIR [--lon L] [--lat L] [--scale S] [--angle A]
//                  [--palette normal|night|outdoor] [--width W] [--height H] [--logos K,K,...]
//                  --out FILE.png
// Positions are in 1/256 arc-second; without them the view is centred on the sample map.
#include <cairo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "maptext/maptext.h"
#include "vistrel/vistrel.h"
#include "wincompat/host.h"

namespace {

// Returns the exit status 2, so that main can print the help and leave in one statement.
int Usage() {
  fprintf(stderr,
          "usage: vistrel-render --device DIR [--lon L] [--lat L] [--scale S] [--angle A]\n"
          "                      [--palette normal|night|outdoor] [--width W] [--height H] [--logos K,K,...]\n"
          "                      --out FILE.png\n"
          "  --lon, --lat  the view's centre in 1/256 arc-second (degrees * 921600); default the\n"
          "                sample map's centre, %ld %ld\n"
          "  --scale       the map scale (781 .. 25600000), default 12500\n"
          "  --angle       the map's rotation in degrees, default 0\n"
          "  --logos       the logo kinds shown (decimal, as the icon settings switch them; 'none' for\n"
          "                no logo), default every kind\n",
          static_cast<long>(kSampleCentreLon), static_cast<long>(kSampleCentreLat));
  return 2;
}

// Accepts a decimal number only if it fills the whole string, and leaves *out alone otherwise.
bool ToLong(const char* s, long* out) {
  char* end = nullptr;
  const long v = strtol(s, &end, 10);
  // The test for an empty string is needed because strtol then stops at the terminator at once,
  // which would pass as a valid 0. "12x" fails because parsing stops at the x.
  if (!s[0] || *end) return false;
  *out = v;
  return true;
}

// "none", or kinds 0..255 separated by commas, into one visibility flag per kind.
bool ToKinds(const char* s, bool shown[256]) {
  // The flags arrive all set from main, so they are cleared first: the list replaces the default,
  // and a second --logos replaces the first.
  for (int k = 0; k < 256; ++k) shown[k] = false;
  if (strcmp(s, "none") == 0) return true;
  std::string list(s);
  size_t at = 0;
  // The <= lets an empty last item be seen and refused. "3,17" takes 3 at 0 and 17 at 2, then ends
  // with at = 5; "3," comes round again with at = 2, finds an empty item and fails.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    long kind = 0;
    if (!ToLong(list.substr(at, comma - at).c_str(), &kind) || kind < 0 || kind > 255) return false;
    shown[kind] = true;
    at = comma + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device, out, palette = "normal";
  long lon = kSampleCentreLon, lat = kSampleCentreLat, scale = 12500, angle = 0, width = 480, height = 272;
  bool shown[256];
  for (bool& k : shown) k = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so an argument with nothing after it is a usage error.
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    bool ok = true;
    if (a == "--device") device = v;
    else if (a == "--out") out = v;
    else if (a == "--palette") palette = v;
    else if (a == "--lon") ok = ToLong(v, &lon);
    else if (a == "--lat") ok = ToLong(v, &lat);
    else if (a == "--scale") ok = ToLong(v, &scale);
    else if (a == "--angle") ok = ToLong(v, &angle);
    else if (a == "--width") ok = ToLong(v, &width);
    else if (a == "--height") ok = ToLong(v, &height);
    else if (a == "--logos") ok = ToKinds(v, shown);
    else return Usage();
    if (!ok) return Usage();
  }
  // The upper bounds also keep the later sizes small: 4096 x 4096 pixels of 4 bytes are 64 MiB,
  // well within an int.
  if (device.empty() || out.empty() || width <= 0 || height <= 0 || width > 4096 || height > 4096) return Usage();
  // An unknown palette name gives an empty path, which is refused before the engine is created.
  const std::u16string plx = palette == "normal" ? u"\\My Flash Disk\\NORMAL.plx"
                             : palette == "night" ? u"\\My Flash Disk\\NIGHT.plx"
                             : palette == "outdoor" ? u"\\My Flash Disk\\OUTDOOR.plx"
                                                    : u"";
  if (plx.empty()) return Usage();

  Host_SetDeviceRoot(device);
  HDC screen = GetDC(nullptr);
  CVistrel map;
  if (map.Create(screen, width, height) != 0) {
    fprintf(stderr, "vistrel-render: the engine could not be created\n");
    return 1;
  }
  map.SetMapFolder(u"\\My Flash Disk\\MAP");
  map.SetLogoMarkFolder(u"\\My Flash Disk\\LOGOMARK");
  map.SetLogoFolder(u"\\My Flash Disk\\LOGOICON");
  // A failed import is only reported; drawing goes on and the exit status is not affected.
  if (map.ImportPalette(plx.c_str()) != 0) fprintf(stderr, "vistrel-render: no palette file, default colours\n");
  // Hidden kinds are set as explicitly as shown ones, so the result does not rest on the engine's
  // own defaults.
  for (int kind = 0; kind < 256; ++kind) map.SetLogoVisibility(static_cast<unsigned short>(kind), shown[kind] ? 1 : 0);
  map.SetCenter(lon, lat);
  map.SetRealScale(scale);
  // % keeps the sign of its left operand, so the second step brings negative angles into 0..359:
  // -90 gives -90 + 360 = 270, while 450 gives 90 + 360 = 450 and then 90.
  map.SetAngle(((angle % 360) + 360) % 360);
  // Comes after all the settings and before the blit that reads the map's DC.
  map.Refresh();

  // One blit of the map into a 32-bit top-down DIB whose bits are read as they lie: a GetPixel per
  // pixel would cost several times the drawing.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // A negative height makes the DIB top-down, so its first row is the top one, as in a cairo
  // surface; a positive one would turn the picture upside down.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  uint8_t* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HDC dibDC = CreateCompatibleDC(screen);
  if (!dib || !bits || !dibDC) {
    fprintf(stderr, "vistrel-render: no picture memory\n");
    return 1;
  }
  // The former bitmap is kept so that it can be put back: a bitmap must not be deleted while it is
  // selected into a DC.
  HGDIOBJ oldBitmap = SelectObject(dibDC, dib);
  BitBlt(dibDC, 0, 0, static_cast<int>(width), static_cast<int>(height), map.GetSrcDC(), 0, 0, SRCCOPY);
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
  unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  // Cairo requires a flush before its pixels are written directly, and the mark_dirty call
  // afterwards so that it notices the change.
  cairo_surface_flush(png);
  // Both hold a pixel as the 32-bit value 0x00RRGGBB in the machine's byte order.
  for (long y = 0; y < height; ++y) memcpy(data + y * stride, bits + y * width * 4, static_cast<size_t>(width) * 4);
  SelectObject(dibDC, oldBitmap);
  DeleteDC(dibDC);
  DeleteObject(dib);
  cairo_surface_mark_dirty(png);
  const cairo_status_t st = cairo_surface_write_to_png(png, out.c_str());
  cairo_surface_destroy(png);
  map.Destroy();
  ReleaseDC(nullptr, screen);
  // The status is looked at only after the clean-up, so a failed write releases everything too.
  if (st != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "vistrel-render: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
