// What the map canvas asks of the tile renderer: its GDI resources, the logo visibility bits and icon
// cache (kept with those resources), the per-draw view and the drawing of one tile's blocks of a layer pass. The GDI renderer
// derives from it; the base keeps the state every renderer shares.
#pragma once

#include <stdint.h>

#include "vistrel/logo_icon_cache.h"
#include "vistrel/logo_library.h"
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

  // The logo visibility bits and the icon cache belong to the renderer's GDI resources; the canvas
  // reaches them through these.
  virtual CLogoVisibility& logoVisibility() = 0;
  virtual const CLogoVisibility& logoVisibility() const = 0;
  virtual CLogoIconCache& icons() = 0;
  void SetLogoVisible(uint32_t kind, int on) { logoVisibility().Set(kind, on); }
  int GetLogoVisible(uint32_t kind) const { return logoVisibility().Get(kind); }
  bool AnyLogoVisible() const { return logoVisibility().Any() != 0; }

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
};
