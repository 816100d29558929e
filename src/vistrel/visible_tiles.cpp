/*
 * Finds the tiles that a rotated view touches. Vistrel_FillTrigTables must run first, since the
 * geometry reads the tables at the index from Vistrel_AngleIndex and they hold zeros until then.
 * The geometry gives the centre tile's corner and two side vectors; the search steps outwards from
 * these, tests each tile against the view and enters its key. Full lists refuse further keys, so
 * the inner tiles win.
 */
#include "vistrel/visible_tiles.h"

#include <math.h>

#include "gridsquare/gridsquare.h"

int32_t g_sinTable[180];
int32_t g_cosTable[180];

void CTileIdList::Clear() {
  for (auto& k : keys_) k = TileKey{};
  count_ = 0;
}

int CTileIdList::Add(uint32_t keyLow, uint32_t keyHigh) {
  if (count_ >= kTileListSize) return -1;
  keys_[count_] = TileKey{keyLow, keyHigh};
  return count_++;
}

TileKey CTileIdList::Get(int i) const { return i < 0 || i >= count_ ? TileKey{} : keys_[i]; }

// Answers -1 for a key already held as well as for a full list.
int CMarkTileIdList::Add(uint32_t keyLow, uint32_t keyHigh) {
  for (int i = 0; i < count_; ++i)
    if (keys_[i] == TileKey{keyLow, keyHigh}) return -1;
  return CTileIdList::Add(keyLow, keyHigh);
}

void Vistrel_FillTrigTables() {
  for (int i = 0; i < 180; ++i) {
    // The cast cuts towards zero: at 30 degrees (i = 15) the shortened pi gives just under 128, so
    // 127 is stored.
    g_sinTable[i] = static_cast<int32_t>(256 * sin(i * 3.1415926 / 90));
    g_cosTable[i] = static_cast<int32_t>(256 * cos(i * 3.1415926 / 90));
  }
}

int Vistrel_AngleIndex(int angle) {
  // The remainder of a negative number is negative in C++, hence the added 360: -10 becomes 350,
  // index 175. Odd angles share the entry of the even angle below.
  const int a = ((angle % 360) + 360) % 360;
  return a * 180 / 360;
}

TileGeometry Vistrel_TileGeometry(int32_t s, int32_t m, int32_t longitude, int32_t latitude, int a,
                                  POINT c) {
  TileGeometry g;
  const int32_t co = g_cosTable[a], si = g_sinTable[a];
  // Magnification 64 stands for a 320x240 tile; 128 gives 640x480.
  g.w = (m * 320) >> 6;
  g.h = (m * 240) >> 6;
  g.xc = AlignGridX(s, longitude);
  g.yc = AlignGridY(s, latitude);
  g.step = StepOfScale(s);
  g.level = LevelOfScale(s);
  int32_t u = -GridXToPixels(g.xc, s, longitude, g.w), v = -GridYToPixels(g.yc, s, latitude, g.h);
  int32_t uu = -GridXToPixels(g.xc, s, longitude, 320), vv = -GridYToPixels(g.yc, s, latitude, 240);
  if (s == 25600000) {
    // The smallest scale's tiles are drawn shifted; kept so positions match the stored tiles.
    u -= 160;
    v += 120;
    uu -= 160;
    vv += 120;
  }
  // Rotates the corner's offset about the view centre; the shift by 8 takes out the tables' factor
  // of 256.
  g.nw = {c.x + ((co * u - si * v) >> 8), c.y + ((co * v + si * u) >> 8)};
  g.ax = {(co * g.w) >> 8, (si * g.w) >> 8};
  g.ay = {(-(si * g.h)) >> 8, (co * g.h) >> 8};
  g.plain = {c.x + ((uu * m) >> 6), c.y + ((vv * m) >> 6)};
  return g;
}

// Looks for a tile corner in the view, then a view corner in the tile (a large tile can cover the
// whole view), then crossing edges. Touching counts. Both outlines must run the same way round,
// and p[4] must repeat p[0].
bool Vistrel_TileOnScreen(const RECT& r, const POINT p[5]) {
  const POINT q[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  for (int i = 0; i < 5; ++i) {
    bool inside = true;
    for (int e = 0; e < 4 && inside; ++e)
      inside = SideOfLine(p[i].x, p[i].y, q[e].x, q[e].y, q[e + 1].x, q[e + 1].y) >= 0;
    if (inside) return true;
  }
  for (int i = 0; i < 4; ++i) {
    bool inside = true;
    for (int e = 0; e < 4 && inside; ++e)
      inside = SideOfLine(q[i].x, q[i].y, p[e].x, p[e].y, p[e + 1].x, p[e + 1].y) >= 0;
    if (inside) return true;
  }
  for (int e = 0; e < 4; ++e) {
    for (int f = 0; f < 4; ++f) {
      const POINT &p0 = p[e], &p1 = p[e + 1], &r0 = q[f], &r1 = q[f + 1];
      if (SideOfLine(r0.x, r0.y, r1.x, r1.y, p0.x, p0.y) * SideOfLine(r0.x, r0.y, r1.x, r1.y, p1.x, p1.y) <= 0 &&
          SideOfLine(p0.x, p0.y, p1.x, p1.y, r0.x, r0.y) * SideOfLine(p0.x, p0.y, p1.x, p1.y, r1.x, r1.y) <= 0)
        return true;
    }
  }
  return false;
}

void Vistrel_ComputeVisibleTiles(const TileGeometry& g, const RECT& rect, bool logoShown,
                                 CTileIdList* pmm, CMarkTileIdList* plm) {
  // Ring 0 is the centre tile and ring k adds 8k more, up to 49 candidates in all.
  for (int k = 0; k <= 3; ++k) {
    for (int i = -k; i <= k; ++i) {
      for (int j = -k; j <= k; ++j) {
        if (i != -k && i != k && j != -k && j != k) continue;
        POINT p[5];
        // j counts northwards on the grid while `ay` points south on the screen, hence the minus.
        p[0] = {g.nw.x + i * g.ax.x - j * g.ay.x, g.nw.y + i * g.ax.y - j * g.ay.y};
        p[1] = {p[0].x + g.ax.x, p[0].y + g.ax.y};
        p[2] = {p[1].x + g.ay.x, p[1].y + g.ay.y};
        p[3] = {p[0].x + g.ay.x, p[0].y + g.ay.y};
        p[4] = p[0];
        if (!Vistrel_TileOnScreen(rect, p)) continue;
        const int32_t x = g.xc + i * g.step, y = g.yc + j * g.step;
        const TileKey key = MakeTileKey(x, y, g.level);
        pmm->Add(key.low, key.high);
        if (logoShown && (g.level == 3 || g.level == 4)) {
          int32_t mesh = 0, cx = 0, cy = 0;
          if (GridToMesh(x, y, 7, &mesh, nullptr, nullptr)) {
            // Turning the mesh back into its grid corner gives map tiles of one mesh the same key,
            // which the list then keeps once.
            MeshToGrid(mesh, 7, 0, 0, &cx, &cy);
            const TileKey mk = MakeTileKey(cx, cy, 7);
            plm->Add(mk.low, mk.high);
          }
        }
      }
    }
  }
}
