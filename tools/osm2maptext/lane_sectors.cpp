#include "osm2maptext/lane_sectors.h"

#include <algorithm>
#include <cstddef>

namespace {

// Each sector with the angle an arrow moved into it is given.
struct ArrowSector {
  int from, to, centre;
};
constexpr ArrowSector kArrowSectors[] = {{-180, -145, -162}, {-145, -45, -90}, {-45, -25, -35}, {-25, 24, 0},
                                         {24, 44, 34},       {44, 144, 90},    {144, 179, 160}};
constexpr int kArrowSectorCount = 7;

int SignedAngle(int a) { return a > 180 ? a - 360 : a; }

}  // namespace

bool SeparateArrowSectors(std::vector<MapLaneExit>* exits) {
  const size_t n = exits->size();
  if (n > kArrowSectorCount) return false;
  std::sort(exits->begin(), exits->end(),
            [](const MapLaneExit& a, const MapLaneExit& b) { return SignedAngle(a.angle) < SignedAngle(b.angle); });
  // An angle no sector holds counts as the nearest, the last.
  std::vector<int> natural(n, kArrowSectorCount - 1), sector(n);
  for (size_t i = 0; i < n; ++i) {
    const int a = SignedAngle((*exits)[i].angle);
    for (int k = 0; k < kArrowSectorCount; ++k)
      if (a >= kArrowSectors[k].from && a < kArrowSectors[k].to) natural[i] = k;
  }
  // Left to right each at least one past the one before, then right to left each at most one short
  // of the one after, within the seven.
  for (size_t i = 0; i < n; ++i) sector[i] = i == 0 ? natural[0] : std::max(natural[i], sector[i - 1] + 1);
  for (size_t i = n; i-- > 0;) {
    const int limit = i + 1 == n ? kArrowSectorCount - 1 : sector[i + 1] - 1;
    sector[i] = std::min(sector[i], limit);
  }
  for (size_t i = 0; i < n; ++i) {
    const ArrowSector& s = kArrowSectors[sector[i]];
    const int a = SignedAngle((*exits)[i].angle);
    if (a < s.from || a >= s.to) (*exits)[i].angle = (s.centre + 360) % 360;
  }
  return true;
}
