#include "osm2maptext/lane_sectors.h"

#include <algorithm>
#include <cmath>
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

// `count` lanes over ways that want `want` lanes each (0: untagged, as 1): one each, then lane by
// lane to the way least served for what it wants; a tie goes to the first way, or the last with
// `preferLast`. Needs count >= want.size().
std::vector<int> Shares(int count, const std::vector<int>& want, bool preferLast) {
  const size_t n = want.size();
  std::vector<int> share(n, 1);
  for (int rest = count - static_cast<int>(n); rest > 0; --rest) {
    size_t best = preferLast ? n - 1 : 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = preferLast ? n - 1 - k : k;
      const int wi = std::max(want[i], 1), wb = std::max(want[best], 1);
      if (static_cast<long>(wi) * share[best] > static_cast<long>(wb) * share[i]) best = i;
    }
    ++share[best];
  }
  return share;
}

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

bool AssignLanes(int count, std::vector<LaneWayOn> ways, std::vector<MapLaneExit>* exits) {
  exits->clear();
  const size_t m = ways.size();
  if (count < 1 || count > kMostRecordLanes || m == 0 || m > kArrowSectorCount) return false;
  std::sort(ways.begin(), ways.end(),
            [](const LaneWayOn& a, const LaneWayOn& b) { return SignedAngle(a.angle) < SignedAngle(b.angle); });
  // Two ways at one angle have no left and right; two to one node are one way on to the record.
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j)
      if (SignedAngle(ways[i].angle) == SignedAngle(ways[j].angle) || ways[i].to == ways[j].to) return false;
  size_t carrying = 0, c = m;
  for (size_t i = 0; i < m; ++i)
    if (ways[i].carriesOn) {
      ++carrying;
      c = i;
    }
  if (carrying > 1) c = m;

  std::vector<std::vector<int>> lanes(m);
  auto give = [&](size_t way, int from, int n) {
    for (int l = from; l < from + n; ++l) lanes[way].push_back(l);
  };
  // The ways [first, last) share the lanes [from, from + n) in order; with no lane of their own, a
  // single way takes the lane `outer` beside them as well.
  auto side = [&](size_t first, size_t last, int from, int n, int outer, bool preferLast) {
    const size_t e = last - first;
    if (e == 0) return true;
    if (n == 0) {
      if (e != 1) return false;
      lanes[first].push_back(outer);
      return true;
    }
    if (n < static_cast<int>(e)) return false;
    std::vector<int> want;
    for (size_t i = first; i < last; ++i) want.push_back(ways[i].lanes);
    const std::vector<int> share = Shares(n, want, preferLast);
    for (size_t i = first; i < last; ++i) {
      give(i, from, share[i - first]);
      from += share[i - first];
    }
    return true;
  };

  if (c == m) {
    if (!side(0, m, 0, count, 0, false)) return false;
  } else {
    // With no other way on, every lane leads on, however many the road has beyond.
    const int leftWays = static_cast<int>(c), rightWays = static_cast<int>(m - 1 - c);
    const int kept = ways[c].lanes > 0 && ways[c].lanes < count && m > 1 ? ways[c].lanes : count;
    const int extra = count - kept;
    int left = 0;
    if (extra > 0 && rightWays == 0) {
      left = extra;
    } else if (extra > 0 && leftWays > 0) {
      // Extra lanes on both sides: by the number of ways on each, at least one each; a single
      // extra lane goes to the side with more ways, the right on a tie (traffic keeps right).
      if (extra == 1) {
        left = leftWays > rightWays ? 1 : 0;
      } else {
        left = static_cast<int>(std::lround(static_cast<double>(extra) * leftWays / (leftWays + rightWays)));
        left = std::min(std::max(left, 1), extra - 1);
      }
    }
    give(c, left, kept);
    if (!side(0, c, 0, left, left, false)) return false;
    if (!side(c + 1, m, left + kept, extra - left, left + kept - 1, true)) return false;
  }

  for (size_t i = 0; i < m; ++i) {
    MapLaneExit e;
    e.to = ways[i].to;
    e.angle = ways[i].angle;
    std::sort(lanes[i].begin(), lanes[i].end());
    e.lanes = lanes[i];
    exits->push_back(e);
  }
  // No lane shows more than two arrows; with one lane and ways on both sides of the road going on
  // it would show three.
  std::vector<int> arrows(static_cast<size_t>(count), 0);
  for (const MapLaneExit& e : *exits)
    for (int l : e.lanes) ++arrows[static_cast<size_t>(l)];
  for (int a : arrows)
    if (a < 1 || a > 2) {
      exits->clear();
      return false;
    }
  if (!SeparateArrowSectors(exits)) {
    exits->clear();
    return false;
  }
  return true;
}
