/*
 * Turns logo pictures into icons and keeps them by code in two parallel vectors, where slot i of
 * one belongs to slot i of the other. GetIcon searches the codes first, and on a miss has
 * MakeLogoIcon read the picture, paint it into a temporary pair of DIB sections and build the
 * icon, which Store then files. A null icon is filed too, so that a failure is remembered until
 * the cache is cleared.
 */
#include "vistrel/logo_icon_cache.h"

#include <string.h>

#include "vistrel/logo_library.h"

namespace {

// A 16 x 16 picture as the two DIB sections an icon is made of: 24-bit colour and a 1-bit mask
// (bit 1 = transparent), both bottom-up.
class CLogoImage {
 public:
  CLogoImage() {
    HDC screen = GetDC(nullptr);
    BITMAPINFO colorInfo{};
    colorInfo.bmiHeader = Header(24);
    color_ = CreateDIBSection(screen, &colorInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&colorBits_),
                              nullptr, 0);
    // BITMAPINFO has room for one palette entry, but a 1-bit DIB needs two. Entry 0 stays black
    // from the zero fill.
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD c[2];
    } maskInfo{};
    maskInfo.h = Header(1);
    maskInfo.c[1] = RGBQUAD{255, 255, 255, 0};
    mask_ = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&maskInfo), DIB_RGB_COLORS,
                             reinterpret_cast<void**>(&maskBits_), nullptr, 0);
    if (screen) ReleaseDC(nullptr, screen);
  }
  ~CLogoImage() {
    if (color_) DeleteObject(color_);
    if (mask_) DeleteObject(mask_);
  }
  bool ok() const { return color_ && mask_ && colorBits_ && maskBits_; }

  void Fill(const LogoPicture& pic) {
    // Colour has to be black under transparent pixels: an icon is drawn by ANDing the mask and
    // then XORing the colour, so other values would tint the background.
    memset(colorBits_, 0, kColorRow * kLogoSide);
    memset(maskBits_, 0, kMaskRow * kLogoSide);
    for (int r = 0; r < kLogoSide; ++r) {
      const int row = kLogoSide - 1 - r;  // bottom-up
      for (int x = 0; x < kLogoSide; ++x) {
        if (pic.transparent[r][x]) {
          // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of the
          // row.
          maskBits_[row * kMaskRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          continue;
        }
        uint8_t* px = colorBits_ + row * kColorRow + 3 * x;
        px[0] = pic.rgb[r][x][2];  // DIB pixels are blue, green, red
        px[1] = pic.rgb[r][x][1];
        px[2] = pic.rgb[r][x][0];
      }
    }
  }

  HICON MakeIcon() {
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mask_;
    ii.hbmColor = color_;
    // The icon gets its own copies of both bitmaps, so the destructor can delete these afterwards.
    return CreateIconIndirect(&ii);
  }

 private:
  static constexpr int kColorRow = 48;  // 16 * 3, already a multiple of 4
  static constexpr int kMaskRow = 4;    // 2 bytes of bits padded to 4
  static BITMAPINFOHEADER Header(WORD bits) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = kLogoSide;
    h.biHeight = kLogoSide;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = BI_RGB;
    h.biClrUsed = bits == 1 ? 2 : 0;
    return h;
  }
  HBITMAP color_ = nullptr;
  HBITMAP mask_ = nullptr;
  uint8_t* colorBits_ = nullptr;
  uint8_t* maskBits_ = nullptr;
};

}  // namespace

HICON MakeLogoIcon(const std::u16string& folder, uint16_t code) {
  CLogoImage image;
  if (!image.ok()) return nullptr;
  LogoPicture pic;
  const uint32_t r = LoadLogoPicture(folder, code, &pic);
  // A library without the image still gives an icon, since the picture is then fully transparent;
  // other failures give null.
  if (r != kLogoLoaded && r != kLogoNoImage) return nullptr;
  image.Fill(pic);
  return image.MakeIcon();
}

CLogoIconCache::~CLogoIconCache() {
  for (HICON icon : icons_)
    if (icon) DestroyIcon(icon);
}

HICON CLogoIconCache::GetIcon(uint16_t code) {
  if (code == 0) return nullptr;
  for (size_t i = 0; i < codes_.size(); ++i)
    if (codes_[i] == code) return icons_[i];
  HICON icon = MakeLogoIcon(hasFolder_ ? folder_ : std::u16string(), code);
  Store(code, icon);
  return icon;
}

void CLogoIconCache::Store(uint16_t code, HICON icon) {
  // A slot equal to the size means none found yet. The code's own slot is preferred, then a free
  // one, and failing both the vectors grow by 10, the first new slot being the old size.
  size_t slot = codes_.size();
  for (size_t i = 0; i < codes_.size() && slot == codes_.size(); ++i)
    if (codes_[i] == code) slot = i;
  for (size_t i = 0; i < codes_.size() && slot == codes_.size(); ++i)
    if (codes_[i] == 0) slot = i;
  if (slot == codes_.size()) {
    codes_.resize(codes_.size() + 10, 0);
    icons_.resize(icons_.size() + 10, nullptr);
  }
  if (icons_[slot] && icons_[slot] != icon) DestroyIcon(icons_[slot]);
  icons_[slot] = icon;
  codes_[slot] = code;
}

// Frees every slot but keeps the vectors' length, so capacity() does not shrink.
void CLogoIconCache::Clear() {
  for (size_t i = 0; i < codes_.size(); ++i) {
    codes_[i] = 0;
    if (icons_[i]) DestroyIcon(icons_[i]);
    icons_[i] = nullptr;
  }
}

void CLogoIconCache::SetFolder(const WCHAR* folder) {
  // Icons are filed by code alone, so those made from the old folder would otherwise be served for
  // the new one.
  Clear();
  folder_.clear();
  hasFolder_ = folder != nullptr;
  if (folder) folder_ = folder;
}
