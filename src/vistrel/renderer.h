// The tile renderer: draws one decoded tile's blocks of a layer pass into the map DC. Areas, lines,
// texts with their label placement, sheet marks, number plates, direction icons and the logo marks of
// the mark tiles all share the per-draw state kept here (origin, magnification, angle, clip rects).
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "vistrel/canvas_renderer.h"
#include "vistrel/gdi_resources.h"
#include "vistrel/labels.h"
#include "vistrel/pmm_reader.h"
#include "vistrel/style_table.h"
#include "vistrel/tile_record.h"
#include "wincompat/wingdi.h"

constexpr int kAreaMaxPoints = 3000;
constexpr int kTileBorderX = 320, kTileBorderY = 240;
constexpr int kPassLabels = 0x80;
constexpr uint8_t kPlmMarkKind = 8;

// Whether the bounding box of the points meets the rect, edges included.
bool PointsTouchRect(const POINT* points, int n, const RECT& rect);
// The rotation table entries (256 * cos, 256 * sin) of an angle index, taken modulo 180.
int32_t RendererCos(int angleIndex);
int32_t RendererSin(int angleIndex);

class CTileRenderer : public CMapRenderer {
 public:
  CTileRenderer();
  ~CTileRenderer() override;
  CTileRenderer(const CTileRenderer&) = delete;
  CTileRenderer& operator=(const CTileRenderer&) = delete;

  void SetReferences(const CStyleTable* styles, const CMapPalette* palette) override;
  // Sheets, masks, icons and strips; the widest pen for the cull rect.
  void CreateResources(HDC hdc) override;
  void DeleteResources() override;
  void CreatePensAndBrushes() override { gdi.CreatePensAndBrushes(); }
  void TintSheets() override { gdi.TintSheets(); }
  // The view of the coming draw (for the logo marks) and the label grid cleared for it.
  void BeginDraw(int32_t longitude, int32_t latitude, int32_t dataScale, POINT viewCentre) override;
  void SetDrawScale(double scale) override;
  // The low 16 bits become the switch of the big direction icons and of sheet mark 147.
  void SetExtMark(uint16_t value) override;
  CLogoVisibility& logoVisibility() override { return gdi.logoVisible; }
  const CLogoVisibility& logoVisibility() const override { return gdi.logoVisible; }
  CLogoIconCache& icons() override { return gdi.logoIcons; }

  // Draws the blocks whose layer meets passMask; shapes numbered start..*end (-1: no limit) are drawn,
  // the others only counted; countOnly counts areas and lines without drawing them. *end is -1 after.
  void DrawTile(const TileRecord* record, HDC dc, int originX, int originY, int plainX, int plainY,
                int angleIndex, int magnification, int level, int passMask, int startIndex, int* endIndex,
                int countOnly, const RECT& clip) override;

  POINT TransformPoint(int x, int y) const;
  // TransformPoint of every point of the shape, into out (room for shape.pointCount).
  void TransformShape(const PmmShapeView& shape, POINT* out) const;
  POINT GeoToScreen(int32_t longitude, int32_t latitude, int32_t dataScale, int32_t magnification,
                    int angleIndex) const;

  // Shape drawers (public for the tests; DrawTile calls them with its per-draw state set).
  void DrawArea(const PmmShapeView& shape, int selector, int styleIndex);
  void DrawLine(const PmmShapeView& shape, int selector, int styleIndex);
  void DashPolyline(const POINT* points, int n, int dashLength);
  void DrawSheetMark(const PmmSheetMarkView& mark, int selector);
  void DrawNumberPlate(const PmmPlateView& plate, int selector);
  void DrawDirectionIcon(const PmmMarkView& mark, int selector, int angleIndex);
  void DrawLogoMarks(const PlmShapeView& shape, int selector);
  // The masked copy of a w by h cell at (sx, sy) of a sheet to (x, y): mask with SRCAND, then the
  // tinted sheet with SRCPAINT.
  void MaskedCopy(HDC sheetDC, const PackedMask& mask, int sheetHeight, int sx, int sy, int w, int h,
                  int x, int y);

  // Texts (labels.cpp).
  HGDIOBJ SelectTextStyle(int index, int vertical);
  void DrawTextShape(const PmmTextView& text, int selector, int styleIndex);
  void DrawLabelFrame(const RECT& frame, POINT anchor, COLORREF color);

  // Per-draw state.
  HDC hdc = nullptr;
  int originX = 0, originY = 0;
  int magnification = 64;
  int angleIndex = 0;
  int passMask = 0;
  RECT clipRect{0, 0, 0, 0}, cullRect{0, 0, 0, 0}, viewRect{0, 0, 0, 0};
  int magnified = 0;
  int32_t viewLongitude = 0, viewLatitude = 0, viewDataScale = 0;
  POINT viewCentre{0, 0};

  // The text style in use: index and vertical flag, -1 when none is selected.
  int textStyleIndex = -1, textStyleVertical = 0, textFramed = 0;

  CGdiResources gdi;
  CLabelGrid labels;

 private:
  HPEN StylePen(int kind, int selector, int index) const;
  void OutlineRun(const PmmShapeView& shape, const POINT* screen, int first, int last);
  void PolylineCulled(const POINT* points, int n);
  // Selects a pen or brush unless it is the one this tile selected last: the shapes of a block share
  // their style, and a selection is a handle lookup in the host layer.
  void UsePen(HGDIOBJ pen);
  void UseBrush(HGDIOBJ brush);
  void MarkSharedVertices(const POINT* pts, int n);
  // Whether the marks of MarkSharedVertices make the area's outline its whole ring, uncut.
  bool IsWholeRing(const PmmShapeView& shape, int n) const;
  void DrawDirectionText(const PmmTextView& text, const std::u16string& chars, int styleIndex);
  void DrawPathText(const PmmTextView& text, const std::u16string& chars, int styleIndex);
  void DrawOffsetLabel(const PmmTextView& text, const std::u16string& chars, int styleIndex, int lineBreak);
  void DrawPointText(const PmmTextView& text, const std::u16string& chars, int styleIndex, int lineBreak);
  int TextHeight() const;
  int ScreenDirection(int dx, int dy) const;
  void BeginLabel();

  std::vector<POINT> areaPoints_;  // kAreaMaxPoints, fixed
  std::vector<POINT> linePoints_;  // grows with the longest line
  std::vector<uint8_t> shared_;
  std::vector<POINT> dashPoints_;  // the dash being walked, kept between lines
  HGDIOBJ selectedPen_ = nullptr;    // what this tile selected last; null when not known
  HGDIOBJ selectedBrush_ = nullptr;
  // Open-addressing table of transformed points for the outline marking: slot -> point index.
  std::vector<int32_t> hashSlots_;
  int savedBkMode_ = 0;
};
