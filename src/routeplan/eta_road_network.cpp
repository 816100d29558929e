#include "routeplan/eta_road_network.h"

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

// Parcel units: a parcel is 4,096 wide; the next record is looked for a little beyond the last
// record's end, in a window of half a parcel each way.
constexpr int32_t kParcelUnits = 4096;
constexpr int32_t kExtend = 256;
constexpr int32_t kWindow = 2048;
constexpr int32_t kEdgeNudge = 10;

// A record's length and its first and last shape points (stored order, parcel units).
struct RecordShape {
  uint32_t metres = 0;
  bool haveEnds = false;
  int32_t first[2] = {0, 0}, last[2] = {0, 0};
};

// Metres along a record's shape, point to point, summed in centimetres and rounded to the metre;
// false when a point or its run cannot be read.
bool MeasureRecord(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                   RecordShape* out) {
  float scale[2] = {0, 0};
  KWI_GetScaledPair(scale, parcel);
  const uint32_t points = rec.PointCount();
  float sum = 0.0f;
  uint16_t run = 0, firstRun = 0, secondRun = 0, beforeLastRun = 0;
  for (uint32_t k = 0; k < points; ++k) {
    RT_PointEntry entry;
    uint16_t words[RT_NODE_WORDS];
    if (!rec.Entry(k, &entry) || !rtUnpackNodeData(section, entry, words)) return false;
    if (k > 0) sum += rtShapeLength(scale[0], scale[1], section, run, words[RT_NODE_N0]);
    if (k == 0) firstRun = words[RT_NODE_N0];
    if (k == 1) secondRun = words[RT_NODE_N0];
    beforeLastRun = run;
    run = words[RT_NODE_N0];
  }
  const uint64_t centimetres = sum > 0.0f ? static_cast<uint64_t>(sum * 100.0f) : 0;
  out->metres = static_cast<uint32_t>((centimetres + 50) / 100);
  out->haveEnds = false;
  if (points >= 2) {
    uint16_t a[RT_SHAPE_WORDS] = {}, b[RT_SHAPE_WORDS] = {};
    if (rtMeasureLinkShape(parcel, firstRun, secondRun, a, nullptr, nullptr) >= 0 &&
        rtMeasureLinkShape(parcel, beforeLastRun, run, b, nullptr, nullptr) >= 0) {
      out->first[0] = a[RT_SHAPE_START_X];
      out->first[1] = a[RT_SHAPE_START_Y];
      out->last[0] = b[RT_SHAPE_END_X];
      out->last[1] = b[RT_SHAPE_END_Y];
      out->haveEnds = true;
    }
  }
  return true;
}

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

bool ETA_MapRoadNetwork::Measure(int32_t level, const KWI_ParcelCode& code, uint32_t id, uint32_t* metres) {
  // An accessor per read: it takes the parcel server that runs at the time of the read.
  KWI_ParcelAccessor accessor;
  if (!accessor.Read(level, code.latWord, code.lonWord, 0, 0) || accessor.GetDataPtr() == nullptr) {
    accessor.Release();
    return false;
  }
  const KWI_BlockView parcel(accessor.GetDataPtr(), accessor.GetDataSize());
  KWI_BlockView section;
  bool found = false;
  if (rtLinkSection(parcel, &section)) {
    const uint16_t wanted[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
    rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
      if (!rec.HasIds() || !rtLinkRecordHasId(rec.id, wanted)) return true;
      RecordShape shape;
      found = MeasureRecord(parcel, section, rec, &shape);
      if (found) {
        *metres = shape.metres;
        lastFirst_ = rec.FirstId();
        lastSpan_ = rec.id[3];
        lastLevel_ = level;
        haveLast_ = true;
        haveEnds_ = shape.haveEnds;
        lastCode_ = code;
        // The record's ids follow its stored order: a walk downwards travels it from its last point.
        const int32_t* from = down_ ? shape.last : shape.first;
        const int32_t* to = down_ ? shape.first : shape.last;
        for (int c = 0; c < 2; ++c) {
          lastStart_[c] = from[c];
          lastEnd_[c] = to[c];
        }
      }
      return !found;
    });
  }
  accessor.Release();
  return found;
}

bool ETA_MapRoadNetwork::MeasureAround(uint32_t id, uint32_t* metres) {
  // The walk goes on on the level its last record was found on.
  const int32_t level = lastLevel_;
  int32_t at[2] = {lastEnd_[0], lastEnd_[1]};
  NudgeFromEdge(at);
  ExtendPoint(lastStart_, at);
  ParcelsTried tried;
  static const int32_t kOffsets[3] = {0, -kWindow, kWindow};
  for (int32_t dy : kOffsets) {
    for (int32_t dx : kOffsets) {
      KWI_ParcelCode code;
      if (!ParcelAt(lastCode_, level, at[0] + dx, at[1] + dy, level, &code) || !tried.Add(code)) continue;
      if (Measure(level, code, id, metres)) return true;
    }
  }
  return false;
}

int32_t ETA_MapRoadNetwork::GetLevelRatio(int32_t upper, int32_t lower) {
  int32_t u = 0, l = 0;
  if (!KWI_FindLevelEntry(upper, &u) || !KWI_FindLevelEntry(lower, &l)) return 0;
  const KWI_LevelEntry& a = KWI_g_levelTable.entries[u];
  const KWI_LevelEntry& b = KWI_g_levelTable.entries[l];
  if (b.wd3 <= 0 || b.ht3 <= 0 || a.wd3 < b.wd3) return 0;
  return a.wd3 / b.wd3;
}

bool ETA_MapRoadNetwork::LocateLink(int32_t level, uint32_t id, uint32_t* metres) {
  if (level == nearLevel_) {
    static const int8_t kSteps[9][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& s : kSteps) {
      KWI_ParcelCode code = near_;
      if ((s[0] != 0 || s[1] != 0) && !KWI_NeighbourParcel(s[0], s[1], level, near_.latWord, near_.lonWord, &code))
        continue;
      if (Measure(level, code, id, metres)) return true;
    }
    return false;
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
      if (Measure(level, code, id, metres)) return true;
    }
  }
  return false;
}

bool ETA_MapRoadNetwork::FindLinkLevel(uint32_t id, uint32_t* metres) {
  int32_t index = 0;
  for (int32_t level = nearLevel_; KWI_FindLevelEntry(level, &index) || level == nearLevel_; level -= 2) {
    if (LocateLink(level, id, metres)) return true;
  }
  return false;
}

uint32_t ETA_MapRoadNetwork::SubLinkLength(uint16_t level, uint32_t id) {
  if (haveLast_ && lastAsked_ == level && id >= lastFirst_ && id - lastFirst_ <= lastSpan_) return 0;
  if (!haveNear_ || level != nearLevel_) return ETA_UNKNOWN;
  uint32_t metres = 0;
  // Along the road from the record before; then around the route link, on its level and below.
  if (haveLast_ && haveEnds_ && lastAsked_ == level && MeasureAround(id, &metres)) return metres;
  if (FindLinkLevel(id, &metres)) {
    lastAsked_ = level;
    return metres;
  }
  return ETA_UNKNOWN;
}
