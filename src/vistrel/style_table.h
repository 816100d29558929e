// Drawing styles: the nine fixed tables an element's (kind, selector, index) names, and the 256-colour
// palette with its default colours and colour modes.
#pragma once

#include <stdint.h>

#include <memory>

#include "wincompat/wintypes.h"

struct AreaStyle {
  uint16_t layer, color, outline;
};
struct LineStyle {
  uint16_t layer, color, dashed, width;
};
struct TextStyle {
  uint16_t layer, color;
  WCHAR faceName[20];
  uint16_t height;
  uint8_t reserved, italic, underline, strikeOut;
  uint16_t weight, charSet, framed;
};
struct PlateStyle {
  uint16_t layer;
  WCHAR faceName[20];
  uint16_t height, charSet;
};

enum StyleKind : int { kStyleAreas = 1, kStyleLines = 2, kStyleTexts = 3, kStylePlates = 5 };

// One table as SelectStyleTable answers it; exactly one pointer is set.
struct StyleTableView {
  int count = 0;
  const AreaStyle* areas = nullptr;
  const LineStyle* lines = nullptr;
  const TextStyle* texts = nullptr;
  const PlateStyle* plates = nullptr;
  explicit operator bool() const { return count > 0; }
  // The layer bits of entry i (the first field of every style); 0 outside the table.
  uint16_t Layer(int i) const;
};

class CStyleTable {
 public:
  CStyleTable() = default;
  ~CStyleTable() { Free(); }
  CStyleTable(const CStyleTable&) = delete;
  CStyleTable& operator=(const CStyleTable&) = delete;

  void Load();
  void Free();

  std::unique_ptr<AreaStyle[]> areaStyles16, areaStyles32;
  std::unique_ptr<LineStyle[]> lineStyles48, lineStyles64, lineStyles16, lineStyles32;
  std::unique_ptr<TextStyle[]> textStyles, markTextStyles;
  std::unique_ptr<PlateStyle[]> plateStyle;
};

constexpr int kAreaStyles16Count = 28, kAreaStyles32Count = 43;
constexpr int kLineStyles48Count = 64, kLineStyles64Count = 32, kLineStyles16Count = 32,
              kLineStyles32Count = 32;
constexpr int kTextStylesCount = 32, kMarkTextStylesCount = 3;

// The table of (kind, selector), empty for any other pair or a table that is not loaded.
StyleTableView SelectStyleTable(const CStyleTable* styles, int kind, int selector);

// ---- Palette ----

constexpr int kPaletteSize = 256;
// Entries with a fixed role in the renderer.
constexpr int kPaletteOutline = 233, kPaletteLabelFrame = 234, kPaletteMarkTint = 235,
              kPalettePlateTint = 236;

enum PaletteMode : int { kPaletteAsStored = 0, kPaletteGrey = 1, kPaletteTinted = 2 };

class CMapPalette {
 public:
  COLORREF colors[kPaletteSize] = {};
  int colorMode = kPaletteAsStored;

  void InitDefault();
  // Reads up to 256 little-endian COLORREF values of a ".plx" file into entries 0, 1, ...; entries
  // past the file's end keep their colours. 0, or 0x80004005 when the file does not open.
  uint32_t Import(LPCWSTR path);
};

// The colour of an entry in the palette's mode; black for an index outside the palette.
COLORREF PaletteColor(const CMapPalette* palette, int index);
// The static table InitDefault derives the palette from.
extern const COLORREF kDefaultColors[kPaletteSize];
// The derivation of one default colour.
COLORREF DeriveDefaultColor(COLORREF c);
