// The drawing engine's one working object: the view (centre, scale, angle, centre offsets), the two
// tile readers and their lists, the offscreen surface, palette, styles and renderer, and the dirty
// flags that decide how much the next refresh, redraw and repaint do.
#pragma once

#include <stdint.h>

#include <memory>

#include "gridsquare/gridsquare.h"
#include "vistrel/canvas_renderer.h"
#include "vistrel/offscreen_surface.h"
#include "vistrel/plm_reader.h"
#include "vistrel/pmm_reader.h"
#include "vistrel/style_table.h"
#include "vistrel/visible_tiles.h"

enum : uint32_t { DIRTY_BLIT = 1, DIRTY_DRAW = 2, DIRTY_TILES = 4 };

// A requested scale outside the drawable ones would pick a data scale without tiles (step 0 below,
// no cell above): it is drawn at the nearest end instead.
inline int32_t Vistrel_ClampRealScale(long scale) {
  return static_cast<int32_t>(scale < kMinRealScale ? kMinRealScale
                                                    : (scale > kMaxRealScale ? kMaxRealScale : scale));
}

class CMapCanvas {
 public:
  explicit CMapCanvas(std::unique_ptr<CMapRenderer> renderer);
  virtual ~CMapCanvas();
  CMapCanvas(const CMapCanvas&) = delete;
  CMapCanvas& operator=(const CMapCanvas&) = delete;

  uint32_t Create(HDC hdc, int width, int height);
  uint32_t Destroy();
  uint32_t RefreshTiles();
  uint32_t DrawMap();
  uint32_t Repaint();
  uint32_t Blt(HDC hdc, const RECT* rect) { return surface_.BltTo(hdc, rect); }

  int32_t GetLongitude() const { return longitude_; }
  int32_t GetLatitude() const { return latitude_; }
  int32_t GetRealScale() const { return realScale_; }
  int GetAngle() const { return angle_; }
  int GetFrontWide() const { return frontWide_; }
  int GetBlance() const { return blance_; }
  int GetExtMark() const { return extMark_; }
  int32_t dataScale() const { return dataScale_; }
  int32_t magnification() const { return magnification_; }

  // The centre as a drag moves it: stored without dirty flags (the shifted picture stands for it).
  void MoveCentre(int32_t longitude, int32_t latitude) {
    longitude_ = longitude;
    latitude_ = latitude;
  }
  int SetLongitude(int32_t v);
  int SetLatitude(int32_t v);
  int SetRealScale(int32_t v);
  int SetAngle(int v);
  void SetFrontWide(int v);
  void SetBlance(int v) { blance_ = v; }
  void SetExtMark(int v);
  void SetMapFolder(const WCHAR* f) { pmmReader_.SetFolder(f); }
  void SetLogoMarkFolder(const WCHAR* f) { plmReader_.SetFolder(f); }
  void SetLogoFolder(const WCHAR* f) { renderer_->icons().SetFolder(f); }
  const WCHAR* GetMapFolder() const { return pmmReader_.GetFolder(); }
  const WCHAR* GetLogoMarkFolder() const { return plmReader_.GetFolder(); }
  const WCHAR* GetLogoFolder() { return renderer_->icons().GetFolder(); }
  void SetLogoVisibility(uint16_t kind, int on);
  int GetLogoVisibility(uint16_t kind) const { return renderer_->GetLogoVisible(kind); }
  HICON GetLogoIcon(uint16_t code) { return renderer_->icons().GetIcon(code); }
  void ClearLogoIcon() { renderer_->icons().Clear(); }
  void SetLogo(int) {}
  int GetLogo() const { return 1; }
  HDC GetMapDC() const { return surface_.GetMapDC(); }
  HDC GetSrcDC() const { return surface_.GetSrcDC(); }
  RECT GetRect() const { return RECT{0, 0, surface_.Width(), surface_.Height()}; }
  uint32_t ImportPalette(LPCWSTR path);
  void SetCompulsionRedraw() { dirtyFlags_ |= 7; }
  void SetCompulsionRepaint() { dirtyFlags_ |= 1; }
  uint32_t GetMapRefresh() const { return dirtyFlags_ & 7; }
  uint32_t GetMapRepaint() const { return dirtyFlags_ & 1; }
  uint32_t dirtyFlags() const { return dirtyFlags_; }

  POINT ViewCentre(const RECT& rect) const;
  // The background colour of the current scale.
  COLORREF BackgroundColor() const;
  bool logoShown() const { return logoShown_; }
  const CTileIdList& pmmTiles() const { return pmmTiles_; }
  const CMarkTileIdList& plmTiles() const { return plmTiles_; }
  CMapPalette& palette() { return palette_; }
  CMapRenderer& renderer() { return *renderer_; }
  COffscreenSurface& surface() { return surface_; }
  TileGeometry Geometry() const;

 private:
  CPlmReader plmReader_;
  CMarkTileIdList plmTiles_;
  int angle_ = 0;
  int32_t realScale_ = 12500;
  int32_t latitude_ = 32889089;
  int32_t longitude_ = 128750852;
  bool logoShown_ = false;
  int extMark_ = 1;
  int32_t magnification_ = 128;
  int32_t dataScale_ = 12500;
  CPmmReader pmmReader_;
  CTileIdList pmmTiles_;
  COffscreenSurface surface_;
  CMapPalette palette_;
  CStyleTable styles_;
  std::unique_ptr<CMapRenderer> renderer_;
  int frontWide_ = 0;
  int blance_ = 0;
  uint32_t dirtyFlags_ = 0;
};
