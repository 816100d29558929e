// What the map canvas asks of the tile renderer: its GDI resources, the logo visibility bits and icon
// cache, the per-draw view and the drawing of one tile's blocks of a layer pass. The GDI renderer
// derives from it; the base keeps the state every renderer shares.
#pragma once

#include <stdint.h>

#include "vistrel/logo_icon_cache.h"
#include "vistrel/tile_record.h"
#include "wincompat/wingdi.h"

class CStyleTable;
class CMapPalette;

class CMapRenderer {
 public:
  virtual ~CMapRenderer() = default;

  virtual void SetReferences(const CStyleTable* styles, const CMapPalette* palette) {
    styles_ = styles;
    palette_ = palette;
  }
  virtual void CreateResources(HDC) {}
  virtual void DeleteResources() {}
  virtual void SetDrawScale(double scale) { drawScale_ = scale; }
  virtual void CreatePensAndBrushes() {}
  virtual void TintSheets() {}
  virtual void SetExtMark(uint16_t value) { extMark_ = value; }

  // Logo kinds 0..0xFFFF, one visibility bit each.
  void SetLogoVisible(uint16_t kind, bool on) {
    if (on) logoBits_[kind >> 5] |= 1u << (kind & 31);
    else logoBits_[kind >> 5] &= ~(1u << (kind & 31));
  }
  int GetLogoVisible(uint16_t kind) const { return (logoBits_[kind >> 5] >> (kind & 31)) & 1; }
  bool AnyLogoVisible() const {
    for (uint32_t w : logoBits_)
      if (w) return true;
    return false;
  }
  CLogoIconCache& icons() { return icons_; }

  // The view of the coming draw, and the label grid cleared for it.
  virtual void BeginDraw(int32_t longitude, int32_t latitude, int32_t dataScale, POINT viewCentre) {
    longitude_ = longitude;
    latitude_ = latitude;
    dataScale_ = dataScale;
    viewCentre_ = viewCentre;
  }
  // Draws the blocks of the record whose layer matches the pass; *end is -1 on entry.
  virtual void DrawTile(const TileRecord* record, HDC dc, int x, int y, int plainX, int plainY,
                        int angleIndex, int magnification, int level, int pass, int start, int* end,
                        int labels, const RECT& clip) = 0;

  double drawScale() const { return drawScale_; }
  uint16_t extMark() const { return extMark_; }

 protected:
  const CStyleTable* styles_ = nullptr;
  const CMapPalette* palette_ = nullptr;
  double drawScale_ = 1.0;
  uint16_t extMark_ = 1;
  int32_t longitude_ = 0, latitude_ = 0, dataScale_ = 0;
  POINT viewCentre_{};

 private:
  uint32_t logoBits_[2048] = {};
  CLogoIconCache icons_;
};
