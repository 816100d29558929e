/*
 * Works out the angles at which an arrow item's branches are drawn. MakeFigure takes the centre of
 * a coordinate box, walks the route ring backward and then forward from the guide point, and
 * samples the bearing from that centre to points along the route's shapes. The difference of the
 * two bearings becomes the route angle, and SpreadAngles places the other branches around it by
 * their position along the walked length. StartWalk must run before sampling, because it sets the
 * budget that both walks share, and RestartSamples must separate the walks. The figure's branch
 * flags, branch lengths, walked length and turning side have to be filled in beforehand.
 */
#include "guidance/gud_item_figure.h"

#include <algorithm>
#include <cstdlib>

#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"
#include "routeplan/rt_next_links.h"

namespace {

// One degree is 3600 * 256 = 921600 units, so 180 degrees is 165888000.
constexpr int64_t kHalfTurn = 165888000;   // 180 degrees in 1/256 arc-second
constexpr int64_t kFullTurn = 331776000;
// Wrapping an index with this mask works only while the ring's record count is a power of two.
constexpr uint32_t kRingMask = GUD_ROUTE_RING_RECORDS - 1;

// Angles of the figure are signed 16-bit values; every sum and difference is taken back to 16 bits.
int16_t S16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The items and the shape points live in the shared item work area, so they hold only until the
// next LinksAt call refills it.
struct Candidates {
  RT_LinkItem* items = nullptr;
  RT_ShapeOutput shapes[RT_NEXT_LINKS_MAX];
  uint16_t count = 0;
};

// The links at the far node of a ring record, with their shapes, in the item work area.
uint32_t LinksAt(const RT_LinkItem& link, Candidates* out) {
  const GUD_Area area = GUD_WorkMemory::Get(GUD_AREA_ITEM_WORK);
  constexpr uint32_t kItems = RT_NEXT_LINKS_MAX * sizeof(RT_LinkItem);
  // The area is split into a fixed block of link items followed by shape points; a size that
  // leaves no room for points is refused.
  if (area.address == nullptr || area.size <= kItems) return GUD_ERR_FIGURE_NO_ROUTE_BRANCH;
  out->items = reinterpret_cast<RT_LinkItem*>(area.address);
  auto* points = reinterpret_cast<RT_ShapePoint*>(area.address + kItems);
  out->count = 0;
  return rtGetNextLinkAndShape(link.head, GUD_PointXY(link, GUD_P0), GUD_PointXY(link, GUD_P3), out->items,
                               out->shapes, points, area.size - kItems, &out->count);
}

// The backward walk wants this flag set and matches the record itself; the forward walk wants it
// clear and matches the following record.
bool RouteCandidate(const RT_LinkItem& candidate) { return candidate.ringClosed == 1; }

const GUD_LinkRecord& Ring(uint32_t index) { return *GUD_WorkMemory::RouteRingRecord(index & kRingMask); }

// Comparing the stored sequence with the low 16 bits of the number rejects a slot that holds an
// entry of another number.
bool EntryExists(uint32_t number) {
  const GUD_GuideInfoEntry* e = GUD_WorkMemory::GuideInfoEntry(number);
  return e != nullptr && e->sequence == (number & 0xFFFF) && (e->turnKind & GUD_TURN_GUIDE_POINT) != 0;
}

}  // namespace

GEO_Pair GUD_GP_BranchFigureItem::Centre(const GUD_CoordBox& box) {
  GEO_Pair c;
  c.latitude = static_cast<int32_t>((static_cast<int64_t>(box.maxLat) + box.minLat) / 2);
  const int64_t east = box.maxLon, west = box.minLon;
  // A span of more than half a turn is read as a box across the 180 degree meridian. With maxLon
  // 179 and minLon -177 degrees, the middle is 179 + (-177 - 179 + 360) / 2 = 181, which wraps to
  // -179; a plain average would give 1, on the other side of the globe.
  if (east - west > kHalfTurn) {
    // The box spans the meridian: its western edge is the larger longitude.
    int64_t lon = east + (west - east + kFullTurn) / 2;
    if (lon > kHalfTurn) lon -= kFullTurn;
    c.longitude = static_cast<int32_t>(lon);
  } else {
    c.longitude = static_cast<int32_t>((east + west) / 2);
  }
  return c;
}

// Forgets the samples but keeps the budget. 0xFFFF stands for no difference found yet; a real one
// is at most 0x8000, so the first difference replaces it.
void GUD_GP_BranchFigureItem::RestartSamples() {
  steps_ = 0;
  bestDiff_ = 0xFFFF;
  haveReference_ = false;
  reference_ = 0;
}

void GUD_GP_BranchFigureItem::StartWalk(const GUD_CoordBox& box) {
  GEO_Pair northWest, northEast, southWest;
  northWest.longitude = box.minLon;
  northWest.latitude = box.maxLat;
  northEast.longitude = box.maxLon;
  northEast.latitude = box.maxLat;
  southWest.longitude = box.minLon;
  southWest.latitude = box.minLat;
  uint32_t width = 0, height = 0;
  GEO_Distance(northWest, northEast, &width);
  GEO_Distance(northWest, southWest, &height);
  const uint32_t size = std::max({width, height, GUD_FIGURE_MIN_METRES});
  // The budget grows with the longer side of the box: 560 metres, if not below the minimum, allows
  // 560 * 100 / 56 = 1000 steps. The multiplication is done in 64 bits and the result capped to
  // fit the 16-bit field.
  budget_ = static_cast<uint16_t>(std::min<uint64_t>(static_cast<uint64_t>(size) * 100 / 56, 0xFFFF));
  RestartSamples();
}

// Answers 1 when the walk is to stop and 2 when it may go on with the next link. The step count,
// the reference bearing and the best difference are members, so a walk carries them from link to
// link. The first bearing becomes the reference, and bearing receives the later sample closest to
// it; a sample equal to the reference ends the walk at once.
uint32_t GUD_GP_BranchFigureItem::SampleShape(uint32_t parcelWord0, uint32_t parcelWord1, const RT_ShapePoint* points,
                                              const GEO_Pair& centre, uint32_t count, uint16_t* bearing,
                                              bool* skipping) {
  if (points == nullptr || count < 2) return 2;
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const int32_t ax = points[k].x, ay = points[k].y;
    const int32_t dx = points[k + 1].x - ax, dy = points[k + 1].y - ay;
    // Stepping along the longer axis moves at most one parcel unit per step. Two equal points give
    // n = 0, so the loop is passed over and the division by n is never reached.
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    for (int32_t s = 0; s < n; ++s) {
      if (*skipping) {
        // While skipping, steps are counted but not sampled. With a budget of 1000 the skip ends
        // once the count exceeds 666; the count then restarts at 0, so this very step is sampled
        // and the full budget still lies ahead.
        if (steps_ > budget_ * 2 / 3) {
          *skipping = false;
          steps_ = 0;
        } else {
          ++steps_;
          continue;
        }
      }
      if (steps_ % GUD_FIGURE_SAMPLE_STEP == 0) {
        const int16_t x = static_cast<int16_t>(ax + dx * s / n);
        const int16_t y = static_cast<int16_t>(ay + dy * s / n);
        GEO_Pair at;
        uint32_t metres = 0;
        uint16_t b = 0;
        if (KWI_ParcelToLonLat(parcelWord0, parcelWord1, KWI_PackXY(x, y), GUD_ROUTE_LEVEL, &at.longitude,
                               &at.latitude) != 0 &&
            GEO_DistanceAndBearing(centre, at, &metres, &b) == 0) {
          if (!haveReference_) {
            haveReference_ = true;
            reference_ = b;
          } else if (b == reference_) {
            *bearing = b;
            return 1;
          } else {
            // Taking the difference to signed 16 bits measures it the short way round: 0x0010
            // against 0xFFF0 gives 32, not 65504.
            const uint16_t diff = static_cast<uint16_t>(std::abs(static_cast<int32_t>(S16(b - reference_))));
            if (diff < bestDiff_) {
              bestDiff_ = diff;
              *bearing = b;
            }
          }
        }
      }
      ++steps_;
      if (steps_ > budget_) return 1;
    }
  }
  return 2;
}

void GUD_GP_BranchFigureItem::ReverseShape(RT_ShapePoint* points, uint32_t count) {
  if (points != nullptr) std::reverse(points, points + count);
}

uint32_t GUD_GP_BranchFigureItem::MakeFigure(GUD_ArrowItem* figure, uint32_t guideNumber, const GUD_CoordBox& box) {
  const GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(guideNumber);
  if (entry == nullptr || figure == nullptr) return GUD_ERR_FIGURE_NO_ROUTE_BRANCH;
  const GEO_Pair centre = Centre(box);
  StartWalk(box);

  // Backward from the guide link: the bearing with which the route arrives.
  uint16_t arrival = 0;
  bool skipping = false;
  // The value GUD_ROUTE_RING_RECORDS lies just past the largest masked index, so it matches no
  // record and means there is no earlier guide point to stop at.
  const uint32_t previousEnd = (guideNumber & 0xF) != 0 && EntryExists(guideNumber - 1)
                                   ? GUD_WorkMemory::GuideInfoEntry(guideNumber - 1)->ringIndex & kRingMask
                                   : GUD_ROUTE_RING_RECORDS;
  uint32_t i = entry->ringIndex & kRingMask;
  for (uint32_t steps = 0; steps < GUD_ROUTE_RING_RECORDS; ++steps) {
    const RT_LinkItem& record = Ring(i).item;
    Candidates node;
    // A failed link lookup here fails the whole figure, whereas in the forward walk it only ends
    // the walk.
    if (const uint32_t s = LinksAt(record, &node); s != 0) return s;
    int32_t found = -1;
    for (uint32_t c = 0; c < node.count && found < 0; ++c) {
      if (RouteCandidate(node.items[c]) && GUD_LinkIsSame(node.items[c], record)) found = static_cast<int32_t>(c);
    }
    if (found < 0) break;
    RT_ShapeOutput& shape = node.shapes[found];
    const RT_LinkItem& link = node.items[found];
    // The points are reversed in place in the work area, which is harmless because the next
    // LinksAt call rewrites them.
    if (link.head.direction == 1) ReverseShape(shape.points, shape.count);
    if (SampleShape(link.head.parcel.latWord, link.head.parcel.lonWord, shape.points, centre, shape.count, &arrival,
                    &skipping) == 1)
      break;
    // Tested after sampling, so the previous guide point's own link still counts. Index 0 also
    // ends the walk, which therefore does not wrap to the end of the ring.
    if (i == previousEnd || i == 0) break;
    i = (i - 1) & kRingMask;
  }

  // The route leaves on the figure's own side when its branch lies there.
  bool ownSide = false;
  for (uint32_t b = 0; b < figure->branchCount && b < GUD_ARROW_BRANCHES; ++b) {
    const uint16_t both = GUD_ARROW_BRANCH_ROUTE | GUD_ARROW_BRANCH_TURN_SIDE;
    if ((figure->branchFlags[b] & both) == both) ownSide = true;
  }
  // In this case the forward walk passes over the first two thirds of the budget before it takes a
  // sample.
  skipping = ownSide;

  // Forward from the next guide point's link: the bearing with which the route leaves.
  RestartSamples();
  uint16_t leaving = 0;
  if (EntryExists(guideNumber + 1)) {
    const bool stopAtSecond = EntryExists(guideNumber + 2);
    const uint32_t second = GUD_WorkMemory::GuideInfoEntry(guideNumber + 2)->ringIndex & kRingMask;
    uint32_t j = GUD_WorkMemory::GuideInfoEntry(guideNumber + 1)->ringIndex & kRingMask;
    for (uint32_t steps = 0; steps < GUD_ROUTE_RING_RECORDS; ++steps, j = (j + 1) & kRingMask) {
      if (stopAtSecond && j == second) break;
      const RT_LinkItem& record = Ring(j).item;
      const RT_LinkItem& following = Ring(j + 1).item;
      Candidates node;
      if (LinksAt(record, &node) != 0) break;
      int32_t found = -1;
      for (uint32_t c = 0; c < node.count && found < 0; ++c) {
        if (!RouteCandidate(node.items[c]) && GUD_LinkIsSame(node.items[c], following)) found = static_cast<int32_t>(c);
      }
      if (found < 0) break;
      RT_ShapeOutput& shape = node.shapes[found];
      const RT_LinkItem& link = node.items[found];
      if (link.head.direction == 1) ReverseShape(shape.points, shape.count);
      if (SampleShape(link.head.parcel.latWord, link.head.parcel.lonWord, shape.points, centre, shape.count, &leaving,
                      &skipping) == 1)
        break;
    }
  }
  // A skip still running means the route ended before sampling could begin.
  if (skipping || bestDiff_ == 0xFFFF) {
    // No usable sample: the bearing between the centre and the next guide point.
    const GUD_GuideInfoEntry* next = GUD_WorkMemory::GuideInfoEntry(guideNumber + 1);
    GEO_Pair at;
    if (next != nullptr && KWI_ParcelToLonLat(next->parcel.latWord, next->parcel.lonWord, next->position,
                                              GUD_ROUTE_LEVEL, &at.longitude, &at.latitude) != 0) {
      uint32_t metres = 0;
      // For a route branch on the figure's own side the bearing is taken from the guide point back
      // to the centre, the reverse of the other case.
      if (ownSide) {
        GEO_DistanceAndBearing(at, centre, &metres, &leaving);
      } else {
        GEO_DistanceAndBearing(centre, at, &metres, &leaving);
      }
    }
  }
  // Opposite bearings give 0: arrival 0x8000 and leaving 0x0000 differ by 0x8000, and taking off
  // half a turn leaves 0. Equal bearings give -0x8000.
  const int16_t routeAngle = S16(S16(arrival - leaving) - 0x8000);
  return SpreadAngles(figure, routeAngle);
}

// Angles rise with the position along the walk when the turning side is 0 and fall with it
// otherwise. Answers 1 on success, or an error code when no branch carries the route flag.
uint32_t GUD_GP_BranchFigureItem::SpreadAngles(GUD_ArrowItem* figure, int16_t routeAngle) {
  const int32_t count = std::min<int32_t>(static_cast<int16_t>(figure->branchCount), GUD_ARROW_BRANCHES);
  int32_t route = -1;
  for (int32_t b = 0; b < count && route < 0; ++b) {
    if ((figure->branchFlags[b] & GUD_ARROW_BRANCH_ROUTE) != 0) route = b;
  }
  if (route < 0) return GUD_ERR_FIGURE_NO_ROUTE_BRANCH;
  const bool sideZero = figure->turningSide == 0;
  const uint32_t total = figure->lengthWalked;
  const bool routeOwnSide = (figure->branchFlags[route] & GUD_ARROW_BRANCH_TURN_SIDE) != 0;
  const uint16_t r = static_cast<uint16_t>(routeAngle);
  // Past three quarters of the walk (position 320 of 400, as 1280 > 1200) the route belongs near
  // the end of the angle range. An angle that has wrapped round to the starting end is pinned to
  // the finishing end, 0x7FFF or -0x8000 by side, so that it does not sort before the other
  // branches.
  if (!routeOwnSide && static_cast<uint64_t>(figure->branchLengths[route]) * 4 > static_cast<uint64_t>(total) * 3) {
    if (sideZero && r >= 0x8000 && r < 0xC000) routeAngle = 0x7FFF;
    if (!sideZero && r >= 0x4000 && r < 0x8000) routeAngle = S16(0x8000);
  }
  int16_t* angle = figure->branchAngles;
  bool near = false, far = false;
  for (int32_t b = 0; b < count; ++b) {
    const uint32_t position = figure->branchLengths[b];
    if (b == route) {
      angle[b] = routeAngle;
      continue;
    }
    // A branch at position 0, or a walk of length 0, keeps this value, which also avoids dividing
    // by zero.
    int32_t a = 0x7FFF;
    if (position != 0 && total != 0) {
      // Position 100 of 400 gives 16383 - 32768 = -16385 for side 0 and 49151 - 32768 = 16383 for
      // the other side. A branch with the turn-side flag skips the subtraction and so lands half a
      // turn away. For the other side a position beyond the total counts as 0 instead of wrapping
      // below zero.
      const uint64_t along = sideZero ? position : (total >= position ? total - position : 0);
      a = static_cast<int32_t>(along * 0xFFFF / total);
      if ((figure->branchFlags[b] & GUD_ARROW_BRANCH_TURN_SIDE) == 0) a -= 0x8000;
    }
    angle[b] = S16(a);
  }
  if (!routeOwnSide) {
    for (int32_t b = 0; b < route; ++b) near = near || angle[b] >= routeAngle;
    for (int32_t b = route + 1; b < count; ++b) far = far || angle[b] <= routeAngle;
  }
  if (near) {
    int32_t step = -1;
    // Respaces the branches before the route that lie at or beyond its angle. The step is fixed at
    // the first such branch, so that later ones continue evenly: with side 0, route 4, angle[1] =
    // -16000 and a route angle of -1000, branch 2 gets a step of 15000 / 3 = 5000 and moves to
    // -11000, and branch 3, if it crosses too, to -6000.
    for (int32_t b = 1; b < route; ++b) {
      const bool crosses = sideZero ? angle[b] >= routeAngle : angle[b] <= routeAngle;
      if (!crosses) continue;
      // Branch 0 holds 0x7FFF when its position is 0, which is the wrong end for rising angles, so
      // branch 1 is measured from -0x8000 instead.
      const bool first = sideZero && b == 1;
      if (step < 0) {
        const int32_t gap = S16(routeAngle - (first ? S16(0x8000) : angle[b - 1]));
        step = std::abs(gap) / (route - b + 1);
      }
      if (sideZero) {
        angle[b] = first ? S16(step - 0x8000) : S16(angle[b - 1] + step);
      } else {
        angle[b] = S16(angle[b - 1] - step);
      }
    }
  }
  if (far) {
    int32_t step = -1;
    // The mirror of the pass above, from the last branch down to the route, since each new angle
    // builds on its higher neighbour. With side 0, five branches, route 2 and a route angle of
    // 20767, the step is 12000 / 3 = 4000: branch 4 moves to 28767 and branch 3, if it crosses, to
    // 24767.
    for (int32_t b = count - 1; b > route; --b) {
      const bool crosses = sideZero ? angle[b] <= routeAngle : angle[b] >= routeAngle;
      if (!crosses) continue;
      const bool last = b == count - 1;
      if (step < 0) {
        const int32_t edge = sideZero ? 0x7FFF : S16(0x8000);
        const int32_t gap = S16(routeAngle - (last ? edge : angle[b + 1]));
        step = std::abs(gap) / (b - route + 1);
      }
      if (sideZero) {
        angle[b] = last ? S16(0x7FFF - step) : S16(angle[b + 1] - step);
      } else {
        angle[b] = last ? S16(step - 0x8000) : S16(angle[b + 1] + step);
      }
    }
  }
  return 1;
}
