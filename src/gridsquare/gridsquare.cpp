/*
 * Converts between map units, grid points, grid-square codes, tile pixels and scale levels. A
 * scale leads to a tile side through StepOfScale, Align snaps a grid point to that side, and the
 * pixel functions measure from the snapped edge, so both calls need the same scale. GridToMesh and
 * MeshToGrid undo each other for tile corners. Products are formed in 64 bits because map units
 * times pixels can outgrow 32.
 */
#include "gridsquare/gridsquare.h"

namespace {

// Level L is 781.25 * 2^L cut to a whole number, hence 781 and 1562 but 3125.
constexpr int32_t kScales[kScaleLevelCount] = {781,    1562,   3125,    6250,    12500,   25000,
                                               50000,  100000, 200000,  400000,  800000,  1600000,
                                               3200000, 6400000, 12800000, 25600000};

constexpr int64_t kFirstW = 921600;   // first-level square, map units east-west
constexpr int64_t kFirstH = 614400;   // and north-south
constexpr int64_t kSecondW = 115200;  // second-level square
constexpr int64_t kSecondH = 76800;

// A scale off the table (390 and below) has step 0; the grid arithmetic treats it as the finest step
// so that a stray scale cannot divide by zero.
int64_t SafeStep(int32_t scale) {
  int64_t step = StepOfScale(scale);
  return step < 1 ? 1 : step;
}

// Counts whole steps from the origin, not from 0. For g 143056, origin 108544 and step 128, 34512
// / 128 is 269, and 269 * 128 + 108544 gives 142976.
int64_t Align(int64_t g, int64_t origin, int64_t step) { return ((g - origin) / step) * step + origin; }

}  // namespace

int32_t ScaleOfLevel(int32_t level) {
  if (level < 0 || level >= kScaleLevelCount) return -1;
  return kScales[level];
}

int32_t LevelOfScale(int32_t scale) {
  for (int32_t l = 0; l < kScaleLevelCount; ++l)
    if (kScales[l] == scale) return l;
  return -1;
}

int32_t StepOfScale(int32_t scale) {
  if (scale == 12800000) return 16384;
  if (scale == 25600000) return 32768;
  // The + 1 makes up for the fraction cut from the finest scales: 781 * 8192 / 6400000 would give
  // 0, while 782 gives 1.
  return static_cast<int32_t>(((static_cast<int64_t>(scale) + 1) * 8192) / 6400000);
}

int32_t AlignGridX(int32_t scale, int32_t longitude) {
  return static_cast<int32_t>(Align(longitude / kGridUnitX, kGridOriginX, SafeStep(scale)));
}

int32_t AlignGridY(int32_t scale, int32_t latitude) {
  return static_cast<int32_t>(Align(latitude / kGridUnitY, kGridOriginY, SafeStep(scale)));
}

int GridToMesh(int32_t x, int32_t y, int32_t level, int32_t* mesh, int32_t* subX, int32_t* subY) {
  // Tile keys carry a 5-bit level; only the 16 scale levels have a grid.
  if (level < 0 || level >= kScaleLevelCount) return 0;
  // This must come before Align, which would pull a point just outside the grid onto the origin
  // tile.
  if (x < kGridOriginX || y < kGridOriginY) return 0;
  const int64_t n = level < 7 ? (int64_t{1} << (7 - level)) : 1;
  const int64_t s = int64_t{1} << level;
  const int64_t xa = Align(x, kGridOriginX, s);
  const int64_t ya = Align(y, kGridOriginY, s);
  const int64_t lonU = xa * kGridUnitX;
  const int64_t latU = ya * kGridUnitY;
  const int64_t lonDeg = lonU / kFirstW;
  const int64_t latCode = (ya * 900) / kFirstW;
  // For xa 142976 and ya 54784, lonDeg is 139 and latCode 53, so first is 5339; row 4 and column 5
  // then make 533945.
  const int64_t first = latCode * 100 + lonDeg - 100;
  const int64_t row = (latU % kFirstH) / kSecondH;
  const int64_t column = (lonU % kFirstW) / kSecondW;
  if (mesh) *mesh = static_cast<int32_t>(first * 100 + row * 10 + column);
  if (subX) *subX = static_cast<int32_t>((lonU % kSecondW) / (kSecondW / n));
  if (subY) *subY = static_cast<int32_t>((latU % kSecondH) / (kSecondH / n));
  return 1;
}

int MeshToGrid(int32_t mesh, int32_t level, int32_t subX, int32_t subY, int32_t* x, int32_t* y) {
  // Only the level is checked; the code and the sub-tile numbers are taken as given. From level 7
  // up n is 1, so the sub-tile is 0.
  if (level < 0 || level >= kScaleLevelCount) return 0;
  const int64_t n = level < 7 ? (int64_t{1} << (7 - level)) : 1;
  const int64_t column = mesh % 10;
  const int64_t row = (mesh / 10) % 10;
  const int64_t lonCode = (mesh / 100) % 100;
  const int64_t latCode = (mesh / 10000) % 100;
  const int64_t lonU = (lonCode + 100) * kFirstW + (column * kFirstW) / 8 + (subX * kSecondW) / n;
  const int64_t latU = latCode * kFirstH + (row * kFirstH) / 8 + (subY * kSecondH) / n;
  if (x) *x = static_cast<int32_t>(lonU / kGridUnitX);
  if (y) *y = static_cast<int32_t>(latU / kGridUnitY);
  return 1;
}

int32_t GridXToPixels(int32_t alignedX, int32_t scale, int32_t longitude, int32_t tilePixels) {
  const int64_t step = SafeStep(scale);
  return static_cast<int32_t>(((longitude - int64_t{alignedX} * kGridUnitX) * tilePixels) /
                              (step * kGridUnitX));
}

int32_t GridYToPixels(int32_t alignedY, int32_t scale, int32_t latitude, int32_t tilePixels) {
  const int64_t step = SafeStep(scale);
  return static_cast<int32_t>(tilePixels - ((latitude - int64_t{alignedY} * kGridUnitY) * tilePixels) /
                                               (step * kGridUnitY));
}

void ChooseDataScale(int32_t requested, int32_t* dataScale, int32_t* magnification) {
  const double r = 1.0 / requested;
  double l = 25600000.0;
  for (;;) {
    const double q = l * r;
    if (q >= 1.0 && q < 2.0) break;
    l *= 0.5;
    // Ends the search for a request outside the accepted range: l reaches 390.625 and the data
    // scale becomes 390, which is off the table.
    if (l <= 781.0) break;
  }
  const int32_t data = static_cast<int32_t>(l);
  const double half = static_cast<double>(data / 2);
  if (dataScale) *dataScale = data;
  // The result is 64 at the level's own scale and grows towards 128 at half of it. For 75000 the
  // level is 100000 and half is 50000: 25000 / 781.25 is 32, so 96.
  if (magnification)
    *magnification = static_cast<int32_t>((64.0 - (requested - half) / ((l - half) * 0.015625)) + 64.0);
}

void AdjustDataScale(int32_t requested, int32_t* dataScale, int32_t* magnification) {
  int32_t data = 0;
  int32_t mag = 0;
  ChooseDataScale(requested, &data, &mag);
  // In the result 128 stands for a level drawn at its own scale, so the default adds 64. A request
  // of 100000 is drawn from the 50000 level at half size, which is why its 64 stays as it is.
  switch (data) {
    case 781: data = 1562; mag += 64; break;
    case 6250: data = 12500; mag *= 4; break;
    case 25000: data = 12500; break;
    case 100000: data = 50000; break;
    case 400000: data = 200000; break;
    default: mag += 64; break;
  }
  if (dataScale) *dataScale = data;
  if (magnification) *magnification = mag;
}

int SideOfLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t d1x = int64_t{x1} - x0, d1y = int64_t{y1} - y0;
  const int64_t d2x = int64_t{x2} - x0, d2y = int64_t{y2} - y0;
  const int64_t a = d1x * d2y, b = d1y * d2x;
  if (a > b) return 1;
  if (a < b) return -1;
  // Here the three points are collinear, so the signs along each axis tell whether p2 lies behind
  // p0, and the squared lengths whether it lies beyond p1.
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}
