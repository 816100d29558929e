#include "routeplan/eta_road_network.h"

#include <cmath>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_mgmt.h"

#include "mapdata/kwi_records.h"
#include "routeplan/path_bytes.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/rt_near_link.h"

void ETA_MapRoadNetwork::Near(uint16_t level, const uint8_t parcel[8], uint32_t position) {
  near_.latWord = PATH_Le32(parcel);
  near_.lonWord = PATH_Le32(parcel + 4);
  nearPosition_ = position;
  nearLevel_ = level;
  haveNear_ = true;
  haveLast_ = false;
}

namespace {

// Parcel units: a parcel is 4,096 wide; the next sub-link is looked for a little beyond the last
// one's end, in a window of half a parcel each way.
constexpr int32_t kParcelUnits = 4096;
constexpr int32_t kExtend = 256;
constexpr int32_t kWindow = 2048;
constexpr int32_t kEdgeNudge = 10;

// The parcel of `level` that holds the point x, y given in the units of a parcel of another level
// (outside it too); false outside the map.
bool ParcelAt(const KWI_ParcelCode& from, int32_t fromLevel, int32_t x, int32_t y, int32_t level,
              KWI_ParcelCode* code) {
  int32_t lon = 0, lat = 0;
  int16_t local[2];
  return KWI_ParcelToLonLat(from.latWord, from.lonWord, KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                            fromLevel, &lon, &lat) &&
         KWI_ToLocalXY(lon, lat, level, code, local);
}

// The parcels of a window of three rows and columns, each read once.
struct ParcelsTried {
  KWI_ParcelCode codes[9];
  uint32_t count = 0;
  bool Add(const KWI_ParcelCode& code) {
    for (uint32_t k = 0; k < count; ++k)
      if (codes[k] == code) return false;
    if (count == 9) return false;
    codes[count++] = code;
    return true;
  }
};

bool OnParcelEdge(const int32_t xy[2]) {
  return xy[0] <= 0 || xy[0] >= kParcelUnits || xy[1] <= 0 || xy[1] >= kParcelUnits;
}

// A point of a piece in map coordinates, as doubles for the comparison along the segment.
bool MapPoint(const ETA_MapRoadNetwork::Piece& p, const int32_t xy[2], double out[2]) {
  int32_t lon = 0, lat = 0;
  if (!KWI_ParcelToLonLat(p.code.latWord, p.code.lonWord,
                          KWI_PackXY(static_cast<int16_t>(xy[0]), static_cast<int16_t>(xy[1])), p.level, &lon, &lat))
    return false;
  out[0] = lon;
  out[1] = lat;
  return true;
}

// The piece that lies furthest on: the pieces of one segment lie on one straight line, so the one
// whose far end lies furthest along the travel direction.
uint32_t FurthestPiece(const ETA_MapRoadNetwork::Pieces& found) {
  double from[2], to[2];
  const ETA_MapRoadNetwork::Piece& first = found.piece[0];
  if (found.count < 2 || !MapPoint(first, first.nearEnd, from) || !MapPoint(first, first.farEnd, to)) return 0;
  const double dir[2] = {to[0] - from[0], to[1] - from[1]};
  uint32_t best = 0;
  double bestAlong = dir[0] * to[0] + dir[1] * to[1];
  for (uint32_t k = 1; k < found.count; ++k) {
    double far[2];
    if (!MapPoint(found.piece[k], found.piece[k].farEnd, far)) continue;
    const double along = dir[0] * far[0] + dir[1] * far[1];
    if (along > bestAlong) {
      bestAlong = along;
      best = k;
    }
  }
  return best;
}

}  // namespace

void ETA_MapRoadNetwork::NudgeFromEdge(int32_t xy[2]) {
  for (int c = 0; c < 2; ++c) {
    if (xy[c] == 0) xy[c] = kEdgeNudge;
    else if (xy[c] == kParcelUnits) xy[c] = kParcelUnits - kEdgeNudge;
  }
}

void ETA_MapRoadNetwork::ExtendPoint(const int32_t start[2], int32_t end[2]) {
  for (int c = 0; c < 2; ++c) {
    if (end[c] > start[c]) end[c] += kExtend;
    else if (end[c] < start[c]) end[c] -= kExtend;
  }
}

bool ETA_MapRoadNetwork::Collect(int32_t level, const KWI_ParcelCode& code, uint32_t id, Pieces* found) const {
  // An accessor per read: it takes the parcel server that runs at the time of the read.
  KWI_ParcelAccessor accessor;
  if (!accessor.Read(level, code.latWord, code.lonWord, 0, 0) || accessor.GetDataPtr() == nullptr) {
    accessor.Release();
    return false;
  }
  const KWI_BlockView parcel(accessor.GetDataPtr(), accessor.GetDataSize());
  KWI_BlockView section;
  bool held = false;
  if (rtLinkSection(parcel, &section)) {
    float scale[2] = {0, 0};
    KWI_GetScaledPair(scale, parcel);
    const uint16_t wanted[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
    rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
      if (!rec.HasIds() || !rtLinkRecordHasId(rec.id, wanted)) return true;
      const uint32_t points = rec.PointCount();
      for (uint32_t j = 0; j < points; ++j) {
        RT_PointEntry entry;
        uint16_t words[RT_NODE_WORDS];
        if (!rec.Entry(j, &entry) || !rtUnpackNodeData(section, entry, words)) return true;
        if (rtPointEntryId(rec, entry, j, words) != id) continue;
        held = true;
        if (j + 1 >= points) return true;  // the record's last point starts no segment
        RT_PointEntry next;
        uint16_t nextWords[RT_NODE_WORDS];
        uint32_t a = 0, b = 0;
        if (!rec.Entry(j + 1, &next) || !rtUnpackNodeData(section, next, nextWords) ||
            !rtRunStartPoint(section, words[RT_NODE_N0], &a) || !rtRunStartPoint(section, nextWords[RT_NODE_N0], &b))
          return true;
        for (uint32_t k = 0; k < found->count; ++k) {
          const Piece& p = found->piece[k];
          if (p.level == level && p.code == code && p.block == rec.block && p.record == rec.index) return true;
        }
        if (found->count == kMaxPieces) return false;
        Piece& p = found->piece[found->count++];
        p.level = level;
        p.code = code;
        p.block = rec.block;
        p.record = rec.index;
        p.metres = rtShapeLength(scale[0], scale[1], section, words[RT_NODE_N0], nextWords[RT_NODE_N0]);
        // The record's points follow its ids: a walk downwards travels the segment from point j + 1.
        const uint32_t nearXY = down_ ? b : a, farXY = down_ ? a : b;
        p.nearEnd[0] = KWI_XOf(nearXY);
        p.nearEnd[1] = KWI_YOf(nearXY);
        p.farEnd[0] = KWI_XOf(farXY);
        p.farEnd[1] = KWI_YOf(farXY);
        return true;
      }
      return true;
    });
  }
  accessor.Release();
  found->held = found->held || held;
  return held;
}

bool ETA_MapRoadNetwork::CollectAround(int32_t level, const KWI_ParcelCode& code, const int32_t at[2], uint32_t id,
                                       Pieces* found) const {
  ParcelsTried tried;
  bool held = false;
  static const int32_t kOffsets[3] = {0, -kWindow, kWindow};
  for (int32_t dy : kOffsets) {
    for (int32_t dx : kOffsets) {
      KWI_ParcelCode parcel;
      if (!ParcelAt(code, level, at[0] + dx, at[1] + dy, level, &parcel) || !tried.Add(parcel)) continue;
      if (Collect(level, parcel, id, found)) held = true;
    }
  }
  return held;
}

void ETA_MapRoadNetwork::CollectAcrossEdges(uint32_t id, Pieces* found) const {
  // Each piece's ends are looked beyond once; a piece found there brings its own ends.
  for (uint32_t k = 0; k < found->count && k < kMaxPieces; ++k) {
    const Piece p = found->piece[k];
    const int32_t* ends[2][2] = {{p.nearEnd, p.farEnd}, {p.farEnd, p.nearEnd}};
    for (const auto& e : ends) {
      if (!OnParcelEdge(e[1])) continue;
      int32_t at[2] = {e[1][0], e[1][1]};
      NudgeFromEdge(at);
      ExtendPoint(e[0], at);
      CollectAround(p.level, p.code, at, id, found);
    }
  }
}

int32_t ETA_MapRoadNetwork::GetLevelRatio(int32_t upper, int32_t lower) {
  int32_t u = 0, l = 0;
  if (!KWI_FindLevelEntry(upper, &u) || !KWI_FindLevelEntry(lower, &l)) return 0;
  const KWI_LevelEntry& a = KWI_g_levelTable.entries[u];
  const KWI_LevelEntry& b = KWI_g_levelTable.entries[l];
  if (b.wd3 <= 0 || b.ht3 <= 0 || a.wd3 < b.wd3) return 0;
  return a.wd3 / b.wd3;
}

bool ETA_MapRoadNetwork::LocateLink(int32_t level, uint32_t id, Pieces* found) const {
  bool held = false;
  if (level == nearLevel_) {
    static const int8_t kSteps[9][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& s : kSteps) {
      KWI_ParcelCode code = near_;
      if ((s[0] != 0 || s[1] != 0) && !KWI_NeighbourParcel(s[0], s[1], level, near_.latWord, near_.lonWord, &code))
        continue;
      if (Collect(level, code, id, found)) held = true;
    }
    return held;
  }
  // A parcel of the lower level is as much narrower as the ratio: the window's rows and columns are
  // that level's parcels, stepped in the route link's parcel units.
  const int32_t ratio = GetLevelRatio(nearLevel_, level);
  if (ratio <= 0 || ratio > kParcelUnits) return false;
  const int32_t step = kParcelUnits / ratio;
  const int32_t x0 = KWI_XOf(nearPosition_), y0 = KWI_YOf(nearPosition_);
  static const int32_t kRows[3] = {0, -1, 1};
  ParcelsTried tried;
  for (int32_t dy : kRows) {
    for (int32_t dx : kRows) {
      KWI_ParcelCode code;
      if (!ParcelAt(near_, nearLevel_, x0 + dx * step, y0 + dy * step, level, &code) || !tried.Add(code)) continue;
      if (Collect(level, code, id, found)) held = true;
    }
  }
  return held;
}

bool ETA_MapRoadNetwork::FindLinkLevel(uint32_t id, Pieces* found) const {
  int32_t index = 0;
  for (int32_t level = nearLevel_; KWI_FindLevelEntry(level, &index) || level == nearLevel_; level -= 2) {
    if (LocateLink(level, id, found)) return true;
  }
  return false;
}

uint32_t ETA_MapRoadNetwork::SubLinkLength(uint16_t level, uint32_t id) {
  if (!haveNear_ || level != nearLevel_) return ETA_UNKNOWN;
  Pieces found;
  // Along the road from the sub-link before; then around the route link, on its level and below.
  bool held = false;
  if (haveLast_) {
    int32_t at[2] = {last_.farEnd[0], last_.farEnd[1]};
    NudgeFromEdge(at);
    ExtendPoint(last_.nearEnd, at);
    held = CollectAround(last_.level, last_.code, at, id, &found);
  }
  if (!held && !FindLinkLevel(id, &found)) return ETA_UNKNOWN;
  if (found.count == 0) return 0;  // a last point: the walk goes on from where it was
  CollectAcrossEdges(id, &found);
  double centimetres = 0;
  for (uint32_t k = 0; k < found.count; ++k) centimetres += static_cast<double>(found.piece[k].metres) * 100.0;
  last_ = found.piece[FurthestPiece(found)];
  haveLast_ = true;
  const uint64_t sum = centimetres > 0 ? static_cast<uint64_t>(centimetres) : 0;
  const uint64_t metres = (sum + 50) / 100;
  return metres >= ETA_UNKNOWN ? ETA_UNKNOWN - 1 : static_cast<uint32_t>(metres);
}
