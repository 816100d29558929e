/*
 * Turns view points into map positions and back, and moves the canvas centre as the pen drags or
 * taps. A press records the pen point and the centre; moves and the release are measured against
 * that record, so they do nothing until a press has set dragState. Both conversions read the
 * canvas's current centre and angle, which is why a move puts the starting centre back before it
 * converts.
 */
#include "vistrel/drag.h"

#include <algorithm>

#include "gridsquare/gridsquare.h"
#include "vistrel/visible_tiles.h"

// Undoes the view's rotation around its centre, then turns pixels into map units. A tile of w
// pixels spans step * 900 units of longitude: with m = 64, w is 320, so at step 1 an offset u of
// 160 adds 450.
uint32_t Vistrel_ScreenToMap(const CMapCanvas& canvas, const RECT& rect, long x, long y, long scale,
                             long* longitude, long* latitude) {
  const POINT c = canvas.ViewCentre(rect);
  int32_t s = 0, m = 0;
  AdjustDataScale(Vistrel_ClampRealScale(scale), &s, &m);
  const int a = Vistrel_AngleIndex(canvas.GetAngle());
  const int64_t cs = g_cosTable[a], sn = g_sinTable[a];
  const int64_t dx = x - c.x, dy = y - c.y;
  // The shift by 8 takes out the factor of 256 in the sine and cosine tables.
  const int64_t u = (dy * sn + dx * cs) >> 8;
  const int64_t v = (dy * cs - dx * sn) >> 8;
  const int64_t step = StepOfScale(s);
  const int64_t w = (int64_t{m} * 320) >> 6, h = (int64_t{m} * 240) >> 6;
  long lon = canvas.GetLongitude(), lat = canvas.GetLatitude();
  // A tile size of zero would divide by zero; the centre itself is answered then.
  if (w > 0 && h > 0) {
    lon += static_cast<long>((u * step * 900) / w);
    // Screen y grows downwards and latitude upwards, hence the minus.
    lat -= static_cast<long>((v * step * 600) / h);
  }
  if (longitude) *longitude = lon;
  if (latitude) *latitude = lat;
  return 0;
}

uint32_t Vistrel_MapToScreen(const CMapCanvas& canvas, const RECT& rect, long longitude, long latitude,
                             long scale, long* x, long* y) {
  int32_t s = 0, m = 0;
  AdjustDataScale(Vistrel_ClampRealScale(scale), &s, &m);
  const int a = Vistrel_AngleIndex(canvas.GetAngle());
  const TileGeometry g = Vistrel_TileGeometry(s, m, canvas.GetLongitude(), canvas.GetLatitude(), a,
                                              canvas.ViewCentre(rect));
  const int32_t cs = g_cosTable[a], sn = g_sinTable[a];
  long rx = g.nw.x, ry = g.nw.y;
  if (g.step > 0) {
    const int32_t xp = AlignGridX(s, static_cast<int32_t>(longitude));
    const int32_t yp = AlignGridY(s, static_cast<int32_t>(latitude));
    // Counts whole tiles from the one g describes; the remainder inside the tile is added in
    // pixels and rotated below.
    const int32_t tx = (xp - g.xc) / g.step, ty = (yp - g.yc) / g.step;
    const long tX = g.nw.x + tx * g.ax.x - ty * g.ay.x, tY = g.nw.y + tx * g.ax.y - ty * g.ay.y;
    int32_t px = GridXToPixels(xp, s, static_cast<int32_t>(longitude), g.w);
    int32_t py = GridYToPixels(yp, s, static_cast<int32_t>(latitude), g.h);
    if (s == 25600000) {
      px += 160;
      py -= 120;
    }
    rx = tX + ((cs * px - sn * py) >> 8);
    ry = tY + ((sn * px + cs * py) >> 8);
  }
  if (x) *x = rx;
  if (y) *y = ry;
  return 0;
}

int CMapDrag::OnMouseDown(CMapCanvas& canvas, const RECT& rect, POINT point) {
  dragState = 1;
  dragMoved = 0;
  dragStartX = point.x - rect.left;
  dragStartY = point.y - rect.top;
  dragStartLongitude = canvas.GetLongitude();
  dragStartLatitude = canvas.GetLatitude();
  return 1;
}

int CMapDrag::OnMouseMove(CMapCanvas& canvas, const RECT& rect, POINT point) {
  if (dragState != 1) return 1;
  const int px = point.x - rect.left, py = point.y - rect.top;
  // A press that only trembles on its start point stays a tap.
  if (px == dragStartX && py == dragStartY) return 1;
  dragMoved = 1;
  const int dx = px - dragStartX, dy = py - dragStartY;
  COffscreenSurface& surface = canvas.surface();
  // The fill comes before the copy, so the strip the shift uncovers shows background instead of
  // old map.
  surface.FillSource(canvas.BackgroundColor());
  surface.CopyToSource(std::max(dx, 0), std::max(dy, 0), surface.Width() - dx, surface.Height() - dy,
                       std::max(-dx, 0), std::max(-dy, 0));
  const POINT c = canvas.ViewCentre(rect);
  // Every step converts from the centre the drag started at, so rounding does not add up.
  canvas.MoveCentre(dragStartLongitude, dragStartLatitude);
  long lon = 0, lat = 0;
  // The point to centre now is the one that lay at c - d when the drag began.
  Vistrel_ScreenToMap(canvas, rect, c.x - dx, c.y - dy, canvas.GetRealScale(), &lon, &lat);
  canvas.MoveCentre(static_cast<int32_t>(lon), static_cast<int32_t>(lat));
  return 0;
}

int CMapDrag::OnMouseUp(CMapCanvas& canvas, const RECT& rect, POINT point) {
  // A release without a press (the press went to another window) is not a tap.
  if (dragState != 1) return 1;
  const int px = point.x - rect.left, py = point.y - rect.top;
  int result = 1;
  if (!dragMoved) {
    long lon = 0, lat = 0;
    Vistrel_ScreenToMap(canvas, rect, px, py, canvas.GetRealScale(), &lon, &lat);
    canvas.SetLongitude(static_cast<int32_t>(lon));
    canvas.SetLatitude(static_cast<int32_t>(lat));
    result = 0;
  } else if (px != dragStartX || py != dragStartY) {
    // The source holds only a shifted picture with blank edges, so the map has to be drawn anew.
    canvas.SetCompulsionRedraw();
    result = 0;
  }
  dragMoved = 0;
  dragState = 0;
  return result;
}
