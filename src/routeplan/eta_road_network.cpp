#include "routeplan/eta_road_network.h"

#include "mapdata/kwi_accessors.h"

#include "mapdata/kwi_records.h"
#include "routeplan/path_bytes.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/rt_near_link.h"

void ETA_MapRoadNetwork::Near(uint16_t level, const uint8_t parcel[8]) {
  near_.latWord = PATH_Le32(parcel);
  near_.lonWord = PATH_Le32(parcel + 4);
  nearLevel_ = level;
  haveNear_ = true;
  haveLast_ = false;
}

namespace {

// Metres along a record's shape, point to point; false when a point or its run cannot be read.
bool RecordLength(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                  uint32_t* metres) {
  float scale[2] = {0, 0};
  KWI_GetScaledPair(scale, parcel);
  const uint32_t points = rec.PointCount();
  float sum = 0.0f;
  uint16_t run = 0;
  for (uint32_t k = 0; k < points; ++k) {
    RT_PointEntry entry;
    uint16_t words[RT_NODE_WORDS];
    if (!rec.Entry(k, &entry) || !rtUnpackNodeData(section, entry, words)) return false;
    if (k > 0) sum += rtShapeLength(scale[0], scale[1], section, run, words[RT_NODE_N0]);
    run = words[RT_NODE_N0];
  }
  *metres = static_cast<uint32_t>(sum + 0.5f);
  return true;
}

}  // namespace

bool ETA_MapRoadNetwork::Measure(uint16_t level, const KWI_ParcelCode& code, uint32_t id, uint32_t* metres) {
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
      found = RecordLength(parcel, section, rec, metres);
      if (found) {
        lastFirst_ = rec.FirstId();
        lastSpan_ = rec.id[3];
        lastLevel_ = level;
        haveLast_ = true;
      }
      return !found;
    });
  }
  accessor.Release();
  return found;
}

uint32_t ETA_MapRoadNetwork::SubLinkLength(uint16_t level, uint32_t id) {
  if (haveLast_ && lastLevel_ == level && id >= lastFirst_ && id - lastFirst_ <= lastSpan_) return 0;
  if (!haveNear_ || level != nearLevel_) return ETA_UNKNOWN;
  // The route link's parcel first, then the eight around it: a sub-link of a link that leaves its
  // parcel lies in a neighbour.
  static const int8_t kSteps[9][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (const auto& s : kSteps) {
    KWI_ParcelCode code = near_;
    if ((s[0] != 0 || s[1] != 0) && !KWI_NeighbourParcel(s[0], s[1], level, near_.latWord, near_.lonWord, &code))
      continue;
    uint32_t metres = 0;
    if (Measure(level, code, id, &metres)) return metres;
  }
  return ETA_UNKNOWN;
}
