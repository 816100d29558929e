// The renderer's GDI objects: pens and brushes made from the style tables and the palette, the fonts
// of the text styles, the tinted mark and plate sheets with their masks, the big mark icon, the two
// arrow strips, the logo visibility bits and icon cache, and the mark switches. The renderer's drawing
// operations work on this object.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "vistrel/icon_strip.h"
#include "vistrel/logo_icon_cache.h"
#include "vistrel/logo_library.h"
#include "vistrel/style_table.h"
#include "wincompat/wingdi.h"

// Pens: one per area style (0..70), road line style (71..134), lineStyles16 (135..166) and
// lineStyles32 (167..198) entry, then the outline pen. Brushes: one per area style.
constexpr int kPenAreas16 = 0, kPenAreas32 = 28, kPenLines48 = 71, kPenLines16 = 135, kPenLines32 = 167,
              kPenOutline = 199, kPenCount = 200;
constexpr int kBrushAreas16 = 0, kBrushAreas32 = 28, kBrushCount = 71;
constexpr int kTextFontCount = 16;

constexpr int kMarkSide = 16;
constexpr int kMarkSheetWidth = 256, kMarkSheetHeight = 160, kMarkSheetColumns = 16, kMarkCount = 160;
constexpr int kPlateWidth = 24, kPlateSheetWidth = 96, kPlateSheetHeight = 16, kPlateCount = 4;
constexpr int kBigIconSide = 32;
constexpr int kMarkSwitchCount = 256, kExtMarkSwitch = 147;

// A 1-bit mask as one packed DIB: the info header, the colour table {black, white} and the bits
// (rows padded to 32 bits, bottom-up). A set bit is transparent.
struct PackedMask {
  std::vector<uint8_t> bytes;
  explicit operator bool() const { return !bytes.empty(); }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
  const uint8_t* bits() const { return bytes.data() + kBitsOffset; }
  static constexpr size_t kBitsOffset = sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
};
// The mask of a 1-bit bitmap resource of the given size; empty when the resource is missing or is
// not such an image. Only the bits the resource holds are copied; the rest stays 0.
PackedMask LoadMaskResource(int id, int width, int height);

class CGdiResources {
 public:
  CGdiResources();
  ~CGdiResources();
  CGdiResources(const CGdiResources&) = delete;
  CGdiResources& operator=(const CGdiResources&) = delete;

  // Release, then the sheets with their DCs and masks, the big icon and the arrow strips. Every piece
  // that can be made is made; 0x80004005 when one of them failed.
  uint32_t CreateResources();
  // Deletes and recreates every pen and brush from the style tables and the palette.
  void CreatePensAndBrushes();
  void DeletePensAndBrushes();
  // Redraws both sheets from their resources, tinted with palette entries 235 (marks) and 236
  // (plates). 0x80004005 without drawing when no palette is set; also when a sheet or its resource
  // is missing.
  uint32_t TintSheets();
  void ComputeMaxLineWidth();
  // width * drawScale truncated; the width unchanged when drawScale <= 0.
  int ScaledWidth(int width) const;

  void SetLogoVisibility(uint32_t kind, int on) { logoVisible.Set(kind, on); }
  int GetLogoVisibility(uint32_t kind) const { return logoVisible.Get(kind); }
  int AnyLogoVisible() const { return logoVisible.Any(); }

  // Forgets the current text style, selects back what the renderer saved of its DC, deletes both
  // sheets with their DCs, the big icon, the arrow strips with their icons, the fonts and the masks.
  // Pens and brushes stay (DeletePensAndBrushes).
  void Release();

  // The font of a text style entry 0..15, made on first use from the style (null when it cannot be).
  HFONT TextFont(int index);
  // The font of the number plates, made on first use.
  HFONT PlateFont();

  const CStyleTable* stylesRef = nullptr;
  const CMapPalette* paletteRef = nullptr;

  HPEN pens[kPenCount] = {};
  HBRUSH brushes[kBrushCount] = {};
  HFONT fonts[kTextFontCount] = {};
  HFONT plateFont = nullptr;

  HDC markSheetDC = nullptr;
  HBITMAP markSheet = nullptr;
  PackedMask markMask;
  HDC plateSheetDC = nullptr;
  HBITMAP plateSheet = nullptr;
  PackedMask plateMask;
  HICON bigIcon = nullptr;
  CIconStrip arrowStrips[2];

  CLogoVisibility logoVisible;
  CLogoIconCache logoIcons;
  uint16_t markSwitch[kMarkSwitchCount];
  int maxLineWidth = 1;
  double drawScale = 1.0;

  // What the renderer selected into the target DC and must put back (null where nothing was saved),
  // and the text style currently selected (-1: none).
  HDC drawDC = nullptr;
  HGDIOBJ savedPen = nullptr, savedBrush = nullptr, savedFont = nullptr;
  int currentTextStyle = -1;

 private:
  void DeleteSheet(HDC* dc, HBITMAP* sheet, HGDIOBJ* old);
  HGDIOBJ markSheetOld_ = nullptr;
  HGDIOBJ plateSheetOld_ = nullptr;
};

// The LOGFONT of a text style (character height -height, the style's weight, italic, underline,
// strike-out, character set and face; all else 0) and of the plate style (cell height +height,
// character set and face).
LOGFONTW TextStyleFont(const TextStyle& style);
LOGFONTW PlateStyleFont(const PlateStyle& style);
