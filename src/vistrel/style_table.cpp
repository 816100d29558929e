#include "vistrel/style_table.h"

#include <string.h>

#include "vistrel/detail/tile_file.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

// COLORREF values, 0x00BBGGRR, eight a row.
const COLORREF kDefaultColors[kPaletteSize] = {
    /*   0 */ 0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
    /*   8 */ 0xD03470, 0xD03470, 0x1010EF, 0x0E870E, 0x088AF7, 0xA2A2A2, 0xA2A2A2, 0xA2A2A2,
    /*  16 */ 0x000000, 0x000000, 0x010101, 0x010101, 0x010101, 0xFFFFFF, 0xC2FCFC, 0xD1834E,
    /*  24 */ 0x97B9D5, 0x000000, 0x000000, 0x000000, 0xB4C0C0, 0xA5B6B8, 0x97ACB0, 0x88A2A8,
    /*  32 */ 0x7A99A1, 0x6B8F99, 0x5D8591, 0x4F7C8A, 0xD1834E, 0x808490, 0x4E8757, 0xB5C3C6,
    /*  40 */ 0x2DBE55, 0x2DBE55, 0x2DBE55, 0x2DBE55, 0x2DBE55, 0x7C887C, 0x94B6B5, 0x94B6B5,
    /*  48 */ 0x97B9D5, 0x8492E7, 0x939D93, 0xD0D0CE, 0xFEFEFE, 0xEFEFC6, 0x000000, 0x000000,
    /*  56 */ 0x000000, 0x000000, 0x010101, 0x010101, 0x010101, 0xFFFFFF, 0xC2FCFC, 0x000000,
    /*  64 */ 0xD1834E, 0x8C8C8C, 0x000000, 0x000000, 0xB5C3C6, 0x6ACBFF, 0xFFAA8A, 0xB3D282,
    /*  72 */ 0xD2B5FF, 0x9FE8FF, 0xE8FEFE, 0xD1834E, 0x4E8757, 0xB5C3C6, 0x808490, 0x4E8757,
    /*  80 */ 0xB3BFBF, 0xFFFFFF, 0x53ADF0, 0xC8C8C8, 0xB3BFBF, 0x33CC99, 0x2DBE55, 0xD6824A,
    /*  88 */ 0xEFEFEF, 0xEFEFEF, 0xEFEFEF, 0xEFEFEF, 0xEFEFEF, 0xEFEFEF, 0x77DAFF, 0xEFEFEF,
    /*  96 */ 0xEFEFEF, 0xEFEFEF, 0xFFFFFF, 0x1010EF, 0x0E870E, 0x088AF7, 0xC5D3D6, 0xEBFEFE,
    /* 104 */ 0xD03470, 0x000000, 0xFFFFFF, 0x94B6B6, 0xEFEFEF, 0x000000, 0x000000, 0x000000,
    /* 112 */ 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000082, 0x820000,
    /* 120 */ 0x820000, 0x000000, 0x820000, 0x820000, 0x000000, 0x000000, 0x000082, 0x000082,
    /* 128 */ 0x000082, 0x000082, 0x000082, 0x000082, 0x000000, 0x820000, 0x000000, 0x000000,
    /* 136 */ 0x000000, 0x000000, 0xF79D5C, 0xBEB4AA, 0xBEB4AA, 0xBEB4AA, 0xFF0000, 0x0000FF,
    /* 144 */ 0xD03470, 0xD03470, 0x1010EF, 0x0E870E, 0x088AF7, 0xA2A2A2, 0xA2A2A2, 0xA2A2A2,
    /* 152 */ 0xD03470, 0xD03470, 0x1010EF, 0x0E870E, 0x088AF7, 0xA2A2A2, 0xA2A2A2, 0xA2A2A2,
    /* 160 */ 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
    /* 168 */ 0x1010EF, 0xD03470, 0x1010EF, 0x0E870E, 0x088AF7, 0xA2A2A2, 0xA2A2A2, 0xA2A2A2,
    /* 176 */ 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
    /* 184 */ 0x0080FF, 0x0080FF, 0x0080FF, 0x0080FF, 0x0080FF, 0x0080FF, 0x0080FF, 0x0080FF,
    /* 192 */ 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF,
    /* 200 */ 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
    /* 208 */ 0x000000, 0x000000, 0x000000, 0x000000, 0x000082, 0x820000, 0x820000, 0x000000,
    /* 216 */ 0x820000, 0x820000, 0x000000, 0x000000, 0x000082, 0x000082, 0x000082, 0x000082,
    /* 224 */ 0x000082, 0x000082, 0x000000, 0x820000, 0x000000, 0x000000, 0x000000, 0x000000,
    /* 232 */ 0xC8C8C8, 0x808080, 0x0000FF, 0x2141F5, 0xFF0000, 0x000000, 0x000000, 0x000000,
    /* 240 */ 0x000000, 0x000000, 0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0x800000, 0x800000,
    /* 248 */ 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000};

namespace {

constexpr char16_t kGothic[] = u"\uFF2D\uFF33\u30B4\u30B7\u30C3\u30AF";  // ＭＳゴシック
constexpr char16_t kMincho[] = u"\uFF2D\uFF33\u660E\u671D";              // ＭＳ明朝

void SetFace(WCHAR* dst, const char16_t* face) {
  memset(dst, 0, 20 * sizeof(WCHAR));
  for (int i = 0; i < 19 && face[i]; ++i) dst[i] = face[i];
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

uint16_t StyleTableView::Layer(int i) const {
  if (i < 0 || i >= count) return 0;
  if (areas) return areas[i].layer;
  if (lines) return lines[i].layer;
  if (texts) return texts[i].layer;
  if (plates) return plates[i].layer;
  return 0;
}

void CStyleTable::Free() {
  areaStyles16.reset();
  areaStyles32.reset();
  lineStyles48.reset();
  lineStyles64.reset();
  lineStyles16.reset();
  lineStyles32.reset();
  textStyles.reset();
  markTextStyles.reset();
  plateStyle.reset();
}

void CStyleTable::Load() {
  Free();
  areaStyles16.reset(new AreaStyle[kAreaStyles16Count]);
  for (int i = 0; i < kAreaStyles16Count; ++i) {
    AreaStyle& s = areaStyles16[i];
    if (i <= 8) s = {1, static_cast<uint16_t>(28 + i), static_cast<uint16_t>(i == 0 || i == 8)};
    else if (i <= 25) s = {2, static_cast<uint16_t>(28 + i), 1};
    else s = {1, static_cast<uint16_t>(i == 26 ? 138 : 139), 0};
  }
  areaStyles32.reset(new AreaStyle[kAreaStyles32Count]);
  for (int i = 0; i < kAreaStyles32Count; ++i) {
    AreaStyle& s = areaStyles32[i];
    if (i < 40) s = {static_cast<uint16_t>((i >= 19 && i <= 28) || i == 39 ? 8 : 2), static_cast<uint16_t>(69 + i), 1};
    else s = {1, static_cast<uint16_t>(i == 40 ? 68 : (i == 41 ? 140 : 141)), 0};
  }
  lineStyles48.reset(new LineStyle[kLineStyles48Count]);
  for (int i = 0; i < kLineStyles48Count; ++i) {
    LineStyle& s = lineStyles48[i];
    if (i < 32) s = {4, static_cast<uint16_t>(8 + i % 8), static_cast<uint16_t>((i / 8) % 2), static_cast<uint16_t>(1 + i / 16)};
    else s = {4, static_cast<uint16_t>((i >= 48 && i <= 55 ? 152 : 144) + i % 8), 0, 1};
  }
  lineStyles64.reset(new LineStyle[kLineStyles64Count]);
  for (int i = 0; i < kLineStyles64Count; ++i) lineStyles64[i] = {16, static_cast<uint16_t>(168 + i), 128, 1};
  lineStyles16.reset(new LineStyle[kLineStyles16Count]);
  for (int i = 0; i < kLineStyles16Count; ++i) {
    const int g = i / 8, k = i % 8;
    lineStyles16[i] = k < 7 ? LineStyle{2, static_cast<uint16_t>(18 + k), static_cast<uint16_t>(g % 2), static_cast<uint16_t>(1 + g / 2)}
                            : LineStyle{2, 0, 0, 0};
  }
  lineStyles32.reset(new LineStyle[kLineStyles32Count]);
  for (int i = 0; i < kLineStyles32Count; ++i)
    lineStyles32[i] = {static_cast<uint16_t>(i % 8 == 7 ? 8 : 4), static_cast<uint16_t>(58 + i % 8),
                       static_cast<uint16_t>((i / 8) % 2), static_cast<uint16_t>(1 + i / 16)};
  textStyles.reset(new TextStyle[kTextStylesCount]);
  for (int i = 0; i < kTextStylesCount; ++i) {
    TextStyle& s = textStyles[i];
    memset(&s, 0, sizeof s);
    s.layer = 128;
    s.color = static_cast<uint16_t>(i < 16 ? 118 + i : 212 + (i - 16));
    SetFace(s.faceName, i == 1 || i == 17 ? kMincho : kGothic);
    s.height = i == 14 || i == 30 ? 11 : 12;
    const int k = i % 16;
    s.weight = (k == 0 || k == 1 || k == 3 || k == 4 || k == 8) ? 200 : (k == 2 ? 600 : 0);
    s.charSet = 128;
    s.framed = i == 15 || i == 31;
  }
  markTextStyles.reset(new TextStyle[kMarkTextStylesCount]);
  for (int i = 0; i < kMarkTextStylesCount; ++i) {
    TextStyle& s = markTextStyles[i];
    memset(&s, 0, sizeof s);
    s.layer = 64;
    s.color = static_cast<uint16_t>(208 + i);
    SetFace(s.faceName, kGothic);
    s.height = 11;
    s.charSet = 128;
  }
  plateStyle.reset(new PlateStyle[1]);
  memset(&plateStyle[0], 0, sizeof(PlateStyle));
  plateStyle[0].layer = 128;
  SetFace(plateStyle[0].faceName, kGothic);
  plateStyle[0].height = 9;
  plateStyle[0].charSet = 128;
}

StyleTableView SelectStyleTable(const CStyleTable* t, int kind, int selector) {
  StyleTableView v;
  if (!t) return v;
  auto areas = [&](const std::unique_ptr<AreaStyle[]>& p, int n) { if (p) { v.areas = p.get(); v.count = n; } };
  auto lines = [&](const std::unique_ptr<LineStyle[]>& p, int n) { if (p) { v.lines = p.get(); v.count = n; } };
  auto texts = [&](const std::unique_ptr<TextStyle[]>& p, int n) { if (p) { v.texts = p.get(); v.count = n; } };
  switch (kind) {
    case kStyleAreas:
      if (selector == 16) areas(t->areaStyles16, kAreaStyles16Count);
      else if (selector == 32) areas(t->areaStyles32, kAreaStyles32Count);
      break;
    case kStyleLines:
      if (selector == 48) lines(t->lineStyles48, kLineStyles48Count);
      else if (selector == 64) lines(t->lineStyles64, kLineStyles64Count);
      else if (selector == 16) lines(t->lineStyles16, kLineStyles16Count);
      else if (selector == 32) lines(t->lineStyles32, kLineStyles32Count);
      break;
    case kStyleTexts:
      if (selector == 0) texts(t->textStyles, kTextStylesCount);
      else if (selector == 64) texts(t->markTextStyles, kMarkTextStylesCount);
      break;
    case kStylePlates:
      if (t->plateStyle) { v.plates = t->plateStyle.get(); v.count = 1; }
      break;
    default:
      break;
  }
  return v;
}

COLORREF DeriveDefaultColor(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  const int y = Clamp((g * 587 + r * 299 + b * 114) / 1000, -2147483647, 255);
  const int cr = Clamp((r * 500 - g * 419 - b * 81) / 1000, -128, 127);
  const int cb = Clamp((b * 500 - g * 332 - r * 169) / 1000, -128, 127);
  const int r1 = y + (cr * 1402) / 1000;
  const int g1 = y + (cb * -344) / 1000 - (cr * 714) / 1000;
  const int b1 = y + (cb * 1772) / 1000;
  const int r2 = Clamp(((r1 - 192) * 80) / 100 + 192, 0, 255);
  const int g2 = Clamp(((g1 - 192) * 80) / 100 + 192, 0, 255);
  const int b2 = Clamp(((b1 - 192) * 150) / 100 + 192, 0, 255);
  return static_cast<COLORREF>(r2 | (g2 << 8) | (b2 << 16));
}

void CMapPalette::InitDefault() {
  for (int i = 0; i < kPaletteSize; ++i) colors[i] = DeriveDefaultColor(kDefaultColors[i]);
  colorMode = kPaletteAsStored;
}

uint32_t CMapPalette::Import(LPCWSTR path) {
  if (!path) return 0x80004005u;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0x80004005u;
  uint8_t buf[4 * kPaletteSize];
  DWORD total = 0;
  // Read until the palette is full or the file ends; a partial last value is not a colour.
  while (total < sizeof buf) {
    DWORD got = 0;
    if (!ReadFile(h, buf + total, static_cast<DWORD>(sizeof buf - total), &got, nullptr) || got == 0) break;
    total += got;
  }
  // A shorter palette is allowed; a file with no colour or a colour cut in two is not one.
  if (total == 0 || total % 4 != 0) {
    WCHAR text[120];
    swprintf(text, 120, u": %s (the file has %lu bytes; each colour has 4)",
             total == 0 ? u"no colour" : u"the last colour is cut short", static_cast<unsigned long>(GetFileSize(h, nullptr)));
    Vistrel_ReportDamage(path, text);
  }
  CloseHandle(h);
  for (DWORD i = 0; i + 4 <= total; i += 4)
    colors[i / 4] = uint32_t{buf[i]} | (uint32_t{buf[i + 1]} << 8) | (uint32_t{buf[i + 2]} << 16) |
                    (uint32_t{buf[i + 3]} << 24);
  return 0;
}

COLORREF PaletteColor(const CMapPalette* p, int index) {
  if (!p || index < 0 || index >= kPaletteSize) return 0;
  const COLORREF c = p->colors[index];
  if (p->colorMode != kPaletteGrey && p->colorMode != kPaletteTinted) return c;
  const int y = static_cast<int>(0.114 * GetBValue(c) + 0.587 * GetGValue(c) + 0.299 * GetRValue(c));
  if (p->colorMode == kPaletteGrey) return y > 255 ? RGB(255, 255, 255) : RGB(y, y, y);
  return RGB(Clamp(y + 30, 0, 255), Clamp(y, 0, 255), Clamp(y - 30, 0, 255));
}
