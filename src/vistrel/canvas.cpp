/*
 * Keeps the view of a map and turns it into pixels in three steps that share one set of dirty
 * flags. Setters store a value and raise flags. RefreshTiles then lists the visible tiles, DrawMap
 * paints them on the offscreen surface and Repaint copies the picture on and clears the flags.
 * They have to run in that order, because Repaint zeroes every flag and the other two return early
 * without theirs.
 */
#include "vistrel/canvas.h"

#include "gridsquare/gridsquare.h"

CMapCanvas::CMapCanvas(std::unique_ptr<CMapRenderer> renderer) : renderer_(std::move(renderer)) {
  AdjustDataScale(realScale_, &dataScale_, &magnification_);
  Vistrel_FillTrigTables();
  palette_.InitDefault();
  styles_.Load();
}

CMapCanvas::~CMapCanvas() { Destroy(); }

uint32_t CMapCanvas::Create(HDC hdc, int width, int height) {
  pmmTiles_.Clear();
  pmmReader_.SetStyles(&styles_);
  // A failed surface is not reported here; its blits report it.
  (void)surface_.Create(hdc, width, height);
  renderer_->SetReferences(&styles_, &palette_);
  renderer_->CreateResources(hdc);
  dirtyFlags_ = 7;
  renderer_->SetDrawScale(magnification_ / 64.0);
  renderer_->CreatePensAndBrushes();
  renderer_->TintSheets();
  logoShown_ = renderer_->AnyLogoVisible();
  return 0;
}

// The destructor calls this again after an explicit call, so each release here has to tolerate a
// repeat.
uint32_t CMapCanvas::Destroy() {
  renderer_->DeleteResources();
  surface_.Release();
  pmmTiles_.Clear();
  return 0;
}

int CMapCanvas::SetLongitude(int32_t v) {
  if (v == longitude_) return 1;
  longitude_ = v;
  dirtyFlags_ |= 7;
  return 0;
}

int CMapCanvas::SetLatitude(int32_t v) {
  if (v == latitude_) return 1;
  latitude_ = v;
  dirtyFlags_ |= 7;
  return 0;
}

int CMapCanvas::SetRealScale(int32_t v) {
  // Clamping comes before the comparison, so a request beyond an end already in use returns 1 and
  // redraws nothing.
  v = Vistrel_ClampRealScale(v);
  if (v == realScale_) return 1;
  realScale_ = v;
  AdjustDataScale(realScale_, &dataScale_, &magnification_);
  renderer_->SetDrawScale(magnification_ / 64.0);
  renderer_->CreatePensAndBrushes();
  dirtyFlags_ |= 7;
  return 0;
}

int CMapCanvas::SetAngle(int v) {
  if (v == angle_) return 1;
  angle_ = v;
  // The blit flag alone is enough for a full update: RefreshTiles runs on any flag and DrawMap
  // accepts this one too.
  dirtyFlags_ |= DIRTY_BLIT;
  return 0;
}

void CMapCanvas::SetFrontWide(int v) {
  if (v == frontWide_) return;
  frontWide_ = v;
  dirtyFlags_ |= 7;
}

void CMapCanvas::SetExtMark(int v) {
  if (v == extMark_) return;
  extMark_ = v;
  renderer_->SetExtMark(static_cast<uint16_t>(v));
  dirtyFlags_ |= 3;
}

void CMapCanvas::SetLogoVisibility(uint16_t kind, int on) {
  renderer_->SetLogoVisible(kind, on);
  logoShown_ = renderer_->AnyLogoVisible();
  if (logoShown_) dirtyFlags_ |= 7;
}

uint32_t CMapCanvas::ImportPalette(LPCWSTR path) {
  const uint32_t r = palette_.Import(path);
  // Raised before the result is checked, so a failed import also redraws, but with the old pens
  // and brushes.
  dirtyFlags_ |= 1;
  if (r != 0) return kVistrelFail;
  renderer_->CreatePensAndBrushes();
  renderer_->TintSheets();
  return 0;
}

// Offsets are percentages of half the right and bottom edges, which equals half the size only for
// a rectangle at the origin, as GetRect gives. With bottom 400 and frontWide_ 50, y is 200 + 100 =
// 300.
POINT CMapCanvas::ViewCentre(const RECT& r) const {
  return POINT{r.left + (r.right - r.left) / 2 + ((r.right / 2) * blance_) / 100,
               r.top + (r.bottom - r.top) / 2 + ((r.bottom / 2) * frontWide_) / 100};
}

COLORREF CMapCanvas::BackgroundColor() const {
  const StyleTableView t = realScale_ <= 3125 ? SelectStyleTable(&styles_, 1, 32) : SelectStyleTable(&styles_, 1, 16);
  const int entry = realScale_ <= 3125 ? 40 : 0;
  const int color = t.areas && entry < t.count ? t.areas[entry].color : 0;
  return PaletteColor(&palette_, color);
}

TileGeometry CMapCanvas::Geometry() const {
  return Vistrel_TileGeometry(dataScale_, magnification_, longitude_, latitude_, Vistrel_AngleIndex(angle_),
                              ViewCentre(GetRect()));
}

uint32_t CMapCanvas::RefreshTiles() {
  if (dirtyFlags_ == 0) return 0;
  pmmTiles_.Clear();
  plmTiles_.Clear();
  Vistrel_ComputeVisibleTiles(Geometry(), GetRect(), logoShown_, &pmmTiles_, &plmTiles_);
  dirtyFlags_ &= ~DIRTY_TILES;
  return 0;
}

uint32_t CMapCanvas::DrawMap() {
  if ((dirtyFlags_ & (DIRTY_BLIT | DIRTY_DRAW)) == 0) return 0;
  const RECT rect = GetRect();
  surface_.FillMap(BackgroundColor());
  const TileGeometry g = Geometry();
  const int a = Vistrel_AngleIndex(angle_);
  renderer_->BeginDraw(longitude_, latitude_, dataScale_, ViewCentre(rect));
  const int lv = LevelOfScale(realScale_);
  int passes[4] = {0x1F, 0x20, 0x80, 0x40};
  const int passCount = logoShown_ && (lv == 3 || lv == 4) ? 4 : 3;
  // Passes form the outer loop so that one layer is finished on all tiles before the next goes
  // over it. The fourth, 0x40, walks the plm list and runs only at levels 3 and 4 with a logo
  // shown.
  for (int p = 0; p < passCount; ++p) {
    const int pass = passes[p];
    const bool plm = pass == 0x40;
    const CTileIdList& list = plm ? static_cast<const CTileIdList&>(plmTiles_) : pmmTiles_;
    for (int i = 0; i < list.Count(); ++i) {
      const TileKey key = list.Get(i);
      const TileRecord* record = nullptr;
      if (plm) plmReader_.GetTile(key.low, key.high, &record);
      else pmmReader_.GetTile(key.low, key.high, &record);
      int32_t x = 0, y = 0, level = 0;
      SplitTileKey(key, &x, &y, &level);
      if (g.step <= 0) continue;
      // Whole tiles from the reference tile: x two steps past xc gives tx 2. Screen y grows
      // downward, so ty is subtracted and ty 1 lands one tile height higher in the unrotated
      // position.
      const int32_t tx = (x - g.xc) / g.step, ty = (y - g.yc) / g.step;
      const int rx = g.nw.x + tx * g.ax.x - ty * g.ay.x, ry = g.nw.y + tx * g.ax.y - ty * g.ay.y;
      const int px = g.plain.x + tx * g.w, py = g.plain.y - ty * g.h;
      int end = -1;
      renderer_->DrawTile(record, surface_.GetMapDC(), rx, ry, px, py, a, magnification_, level, pass, 0,
                          &end, pass == 0x80 ? 1 : 0, rect);
    }
  }
  // The blit flag stays set, since Repaint still needs it to copy the picture.
  dirtyFlags_ &= ~DIRTY_DRAW;
  return 0;
}

uint32_t CMapCanvas::Repaint() {
  if (dirtyFlags_ & DIRTY_BLIT) surface_.CopyToSource(0, 0, 0, 0, 0, 0);
  dirtyFlags_ = 0;
  return 0;
}
