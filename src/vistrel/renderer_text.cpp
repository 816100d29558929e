// Texts of the map: style selection, the four text forms and the frames of offset labels. Each text
// becomes one label of the label grid.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "vistrel/renderer.h"

namespace {

constexpr char16_t kProlongedMark = u'\u30FC';  // ー
constexpr char16_t kVerticalBar = u'\uFF5C';    // ｜

bool Steep(int d) { return (d >= 30 && d < 61) || (d >= 120 && d < 151); }
bool Reversed(int d) { return d >= 67 && d < 157; }

RECT BoxAround(POINT p, int half) { return RECT{p.x - half, p.y - half, p.x + half, p.y + half}; }

}  // namespace

HGDIOBJ CTileRenderer::SelectTextStyle(int index, int vertical) {
  if (index == textStyleIndex && vertical == textStyleVertical) return nullptr;
  const StyleTableView table = SelectStyleTable(gdi.stylesRef, kStyleTexts, 0);
  textStyleIndex = index;
  textStyleVertical = vertical;
  gdi.currentTextStyle = index;
  if (index < 0 || index >= table.count) return nullptr;
  const TextStyle& style = table.texts[index];
  textFramed = style.framed;
  // Styles from 16 up have no font of their own: the font, colour and height of the text before stay.
  if (index >= kTextFontCount) return nullptr;
  HFONT font = gdi.TextFont(index);
  if (!font || !hdc) return nullptr;
  HGDIOBJ previous = SelectObject(hdc, font);
  SetTextColor(hdc, PaletteColor(gdi.paletteRef, style.color));
  GetObjectW(font, sizeof labels.font, &labels.font);
  return previous;
}

int CTileRenderer::TextHeight() const { return abs(static_cast<int>(labels.font.lfHeight)); }

void CTileRenderer::BeginLabel() { labels.Begin(hdc, gdi.drawScale, 1.0); }

int CTileRenderer::ScreenDirection(int dx, int dy) const {
  const int turn = static_cast<int>(atan2(static_cast<double>(dy), static_cast<double>(dx)) / 3.1415926 * -90.0);
  return (((angleIndex - turn) % 180) + 180) % 180;
}

void CTileRenderer::DrawTextShape(const PmmTextView& text, int /*selector*/, int styleIndex) {
  const StyleTableView table = SelectStyleTable(gdi.stylesRef, kStyleTexts, 0);
  if (!table || styleIndex < 0 || styleIndex >= table.count) return;
  SelectTextStyle(styleIndex, 0);
  const std::u16string chars = text.Text();
  int lineBreak = 0;
  for (size_t i = 0; i < chars.size(); ++i)
    if (chars[i] == u'\n') {
      lineBreak = static_cast<int>(i);
      break;
    }
  switch (text.form & 15) {
    case 0:
      if (text.dirX == 0 && text.dirY == 0) DrawPointText(text, chars, styleIndex, lineBreak);
      else DrawDirectionText(text, chars, styleIndex);
      break;
    case 1:
    case 2:
      DrawOffsetLabel(text, chars, styleIndex, lineBreak);
      break;
    case 3:
      DrawPathText(text, chars, styleIndex);
      break;
    default:
      break;
  }
}

void CTileRenderer::DrawPointText(const PmmTextView& text, const std::u16string& chars, int styleIndex,
                                  int k) {
  const int vertical = (text.form & 0x10) ? 1 : 0;
  SelectTextStyle(styleIndex, vertical);
  const POINT a = TransformPoint(text.x, text.y);
  BeginLabel();
  const int n = static_cast<int>(chars.size());
  const int h = TextHeight();
  if (!vertical) {
    RECT box = BoxAround(a, 10);
    if (k <= 0) {
      labels.AddPiece(chars.data(), n, &box, kLabelCentre);
    } else {
      OffsetRect(&box, 0, -6);
      labels.AddPiece(chars.data(), k, &box, kLabelCentre);
      OffsetRect(&box, 0, h + 1);
      labels.AddPiece(chars.data() + k + 1, n - k - 1, &box, kLabelCentre);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const char16_t c = chars[i] == kProlongedMark ? kVerticalBar : chars[i];
      RECT box{a.x - h / 2, a.y - h * (n / 2 - i), 0, 0};
      box.right = box.left + h;
      box.bottom = box.top + h;
      labels.AddPiece(&c, 1, &box, kLabelCentre);
    }
  }
  labels.Flush();
}

void CTileRenderer::DrawOffsetLabel(const PmmTextView& text, const std::u16string& chars, int styleIndex,
                                    int k) {
  const int vertical = (text.form & 0x10) ? 1 : 0;
  SelectTextStyle(styleIndex, vertical);
  const POINT a = TransformPoint(text.x, text.y);
  if (text.extra != 0 && text.extra < kMarkCount && gdi.markSwitch[text.extra] &&
      PointsTouchRect(std::array<POINT, 2>{POINT{a.x - 8, a.y - 8}, POINT{a.x + 8, a.y + 8}}.data(), 2,
                      viewRect) &&
      gdi.markSheet)
    MaskedCopy(gdi.markSheetDC, gdi.markMask, kMarkSheetHeight, kMarkSide * (text.extra % kMarkSheetColumns),
               kMarkSide * (text.extra / kMarkSheetColumns), kMarkSide, kMarkSide, a.x - 8, a.y - 8);
  const POINT t{a.x + text.offsetX, a.y + text.offsetY};
  const int h = TextHeight();
  const int n = static_cast<int>(chars.size());
  const int form = text.form & 15;
  BeginLabel();
  if (vertical) {
    for (int i = 0; i < n; ++i) {
      const char16_t c = chars[i] == kProlongedMark ? kVerticalBar : chars[i];
      RECT box{t.x - h / 2, form == 2 ? t.y - h * (n - i) : t.y + h * i, 0, 0};
      box.right = box.left + h;
      box.bottom = box.top + h;
      labels.AddPiece(&c, 1, &box, kLabelCentre);
    }
    labels.Flush();
    return;
  }
  if (k > 0) {
    if (form == 2) {
      RECT box{t.x - 10, t.y - 10, t.x, t.y + 10};
      labels.AddPiece(chars.data() + k + 1, n - k - 1, &box, kLabelRight);
      OffsetRect(&box, 0, -(h - 1));
      labels.AddPiece(chars.data(), k, &box, kLabelRight);
    } else {
      RECT box{t.x, t.y - 10, t.x + 10, t.y + 10};
      labels.AddPiece(chars.data(), k, &box, kLabelLeft);
      OffsetRect(&box, 0, h + 1);
      labels.AddPiece(chars.data() + k + 1, n - k - 1, &box, kLabelLeft);
    }
    labels.Flush();
    return;
  }
  RECT box = form == 2 ? RECT{t.x - 10, t.y - 10, t.x + h / 2, t.y + 10} : RECT{t.x, t.y - 10, t.x + 10, t.y + 10};
  labels.AddPiece(chars.data(), n, &box, form == 2 ? kLabelRight : kLabelLeft);
  if (labels.Flush() == 1 && textFramed)
    DrawLabelFrame(RECT{box.left - 3, box.top - 3, box.right + 1, box.bottom + 1}, a,
                   PaletteColor(gdi.paletteRef, kPaletteLabelFrame));
}

void CTileRenderer::DrawLabelFrame(const RECT& f, POINT a, COLORREF color) {
  if (!hdc) return;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  if (!pen) return;
  HGDIOBJ previous = SelectObject(hdc, pen);
  const int cx = f.left + (f.right - f.left) / 2;
  const bool nearLeft = cx > a.x;
  const int nearX = nearLeft ? f.left : f.right, farX = nearLeft ? f.right : f.left;
  const POINT bottom[2] = {{farX, f.bottom}, {nearX, f.bottom}};
  Polyline(hdc, bottom, 2);
  if (a.y >= f.top && a.y < f.bottom) {
    const POINT sides[4] = {{nearX, f.bottom}, {nearX, f.top}, {farX, f.top}, {farX, f.bottom}};
    Polyline(hdc, sides, 4);
  } else if (a.y < f.top && f.left < a.x && a.x < f.right) {
    const POINT side[3] = {{nearX, f.bottom}, {nearX, f.top}, a};
    Polyline(hdc, side, 3);
  } else {
    const POINT leader[2] = {{nearX, f.bottom}, a};
    Polyline(hdc, leader, 2);
  }
  SelectObject(hdc, previous);
  DeleteObject(pen);
}

void CTileRenderer::DrawDirectionText(const PmmTextView& text, const std::u16string& chars, int styleIndex) {
  SelectTextStyle(styleIndex, 0);
  const int h = TextHeight();
  const int n = static_cast<int>(chars.size());
  if (n <= 0) return;
  std::vector<POINT> at(static_cast<size_t>(n));
  int dx = 0, dy = 0;
  auto tileX = [](int v) { return (v * 320) / 255; };
  auto tileY = [](int v) { return ((255 - v) * 240) / 255; };
  bool spread = false;
  int cxTile = text.x, cyTile = text.y, ddx = text.dirX, ddy = text.dirY;
  if (text.raw == 1) {
    const int x0 = tileX(text.x), y0 = tileY(text.y), x1 = tileX(text.dirX), y1 = tileY(text.dirY);
    const int sx = (x1 - x0) * 10 / (5 * n - 1), sy = (y1 - y0) * 10 / (5 * n - 1);
    if (static_cast<int>(sqrt(static_cast<double>(sx) * sx + static_cast<double>(sy) * sy)) >= h + 1) {
      spread = true;
      for (int i = 0; i < n; ++i) at[i] = POINT{x0 + i * sx, y0 + i * sy};
      dx = sx;
      dy = sy;
    } else {
      cxTile = tileX((text.x + text.dirX) / 2);
      cyTile = tileY((text.y + text.dirY) / 2);
      const double th = atan2(-static_cast<double>(text.dirY - text.y), static_cast<double>(text.dirX - text.x));
      ddx = static_cast<int>(256.0 * cos(th));
      ddy = static_cast<int>(256.0 * sin(th));
    }
  }
  if (!spread) {
    int ox = -((n - 1) * ddx) >> 1, oy = -((n - 1) * ddy) >> 1;
    for (int i = 0; i < n; ++i, ox += ddx, oy += ddy)
      at[i] = POINT{cxTile + ((ox * (h + 1)) >> 8), cyTile + ((oy * (h + 1)) >> 8)};
    dx = ddx;
    dy = ddy;
  }
  const int d = ScreenDirection(dx, dy);
  BeginLabel();
  for (int i = 0; i < n; ++i) {
    char16_t c = chars[Reversed(d) ? n - 1 - i : i];
    if (c == kProlongedMark && Steep(d)) c = kVerticalBar;
    const POINT p = TransformPoint(at[i].x, at[i].y);
    RECT box = BoxAround(p, 10);
    labels.AddPiece(&c, 1, &box, kLabelCentre);
  }
  labels.Flush();
}

void CTileRenderer::DrawPathText(const PmmTextView& text, const std::u16string& chars, int styleIndex) {
  SelectTextStyle(styleIndex, 0);
  const int count = std::min<int>(text.pathCount, static_cast<int>(chars.size()));
  if (count <= 0 || !text.path) return;
  const PmmPoint first = text.PathPoint(0), last = text.PathPoint(text.pathCount - 1);
  const int d = ScreenDirection(last.x - first.x, last.y - first.y);
  std::vector<POINT> screen(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const PmmPoint p = text.PathPoint(i);
    screen[i] = TransformPoint(p.x, p.y);
  }
  BeginLabel();
  for (int i = 0; i < count; ++i) {
    char16_t c = chars[Reversed(d) ? count - 1 - i : i];
    if (c == kProlongedMark) {
      // The first point has no previous one: it takes the direction toward the next point.
      int local = d;
      if (i > 0) local = ScreenDirection(screen[i].x - screen[i - 1].x, screen[i].y - screen[i - 1].y);
      else if (count > 1) local = ScreenDirection(screen[1].x - screen[0].x, screen[1].y - screen[0].y);
      if ((local >= 30 && local <= 60) || (local >= 120 && local <= 150)) c = kVerticalBar;
    }
    RECT box = BoxAround(screen[i], 10);
    labels.AddPiece(&c, 1, &box, kLabelCentre);
  }
  labels.Flush();
}
