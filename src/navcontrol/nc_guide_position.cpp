/*
 * Turns the link a vehicle was located on into the position record for the guidance engine, and
 * keeps the odometer that record draws on. NC_BuildPositionRecord notes the link, advances the
 * odometer and only then takes the travelled and remaining metres from it. If collection is asked
 * for, its answer may replace the link's identity, the odometer and both distances. The two
 * choosers at the end share none of this state: each picks an index from the distances it is
 * given.
 */
#include "navcontrol/nc_guide_position.h"

#include <algorithm>

#include "mapdata/kwi_packed.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_position.h"
#include "routeplan/rt_link_utils.h"

namespace {

constexpr uint16_t kHighwayBit = 0x100;
constexpr uint16_t kNearStop = 2;      // a candidate this close ends the near search
constexpr uint16_t kNearAccept = NC_NEAR_LINK_ACCEPT;  // the near search's winner must be closer than this
constexpr uint32_t kOtherRoadPenalty = 201;
constexpr uint16_t kClosedBits = 0x0810;  // bits 4 and 11 together: not passable

uint64_t RunFirst(const uint16_t run[3]) { return (static_cast<uint64_t>(run[0]) << 16) | run[1]; }

}  // namespace

bool NC_LinkRangesOverlap(const uint16_t a[3], const uint16_t b[3]) {
  // The ends are summed in 64 bits, so a run starting near 0xFFFFFFFF does not wrap. Runs {0, 10,
  // 5} and {0, 15, 0} cover 10 to 15 and 15 to 15 and overlap at 15.
  uint64_t a0 = RunFirst(a), a1 = a0 + a[2];
  uint64_t b0 = RunFirst(b), b1 = b0 + b[2];
  return a0 <= b1 && b0 <= a1;
}

uint32_t NC_GuideOdometer::Advance(const GEO_Pair& p, uint32_t linkNumber) {
  uint32_t step = 0;
  if (prevLon != 0 && prevLat != 0) {
    uint16_t bearing = 0;
    GEO_DistanceAndBearing(GEO_Pair{prevLon, prevLat}, p, &step, &bearing);
    odometer += step;
  }
  prevLon = p.longitude;
  prevLat = p.latitude;
  if (linkNumber != linkWord) {
    linkWord = linkNumber;
    // Taking the step back off counts it as driven on the new link: a 30 m step from 500 gives
    // odometer 530 and start 501.
    linkStartOdometer = odometer - step + 1;
  }
  return step;
}

uint16_t NC_GuideOdometer::RemainingOnLink(uint16_t lengthCode) const {
  // The code decodes to at most 4,095 x 4,096; the record keeps 16 bits.
  int64_t length = std::clamp<int64_t>(rtDecodeLinkLength(lengthCode), 0, 65535);
  // With odometer 530, start 501 and length 100, 71 m are left. After a step of 0 into the link
  // this would be 101, more than the link has, so the answer becomes 99.
  int64_t left = length - static_cast<int64_t>(odometer) + static_cast<int64_t>(linkStartOdometer);
  int64_t value = length > left ? left : length - 1;
  return static_cast<uint16_t>(std::clamp<int64_t>(value, 1, 65535));
}

void NC_MakeEmptyPosition(PATH_PointRecord* r) {
  PATH_PointRecord fresh;
  r->Assign(fresh);
  // Cleared after the copy, so these flags end at 0 whatever a fresh record holds.
  PATH_PositionLocated(*r) = 0;
  NC_PosStateFlagB(*r) = 0;
  NC_PosStateFlagC(*r) = 0;
  NC_PosLinkValid(*r) = 0;
}

void NC_BuildPositionRecord(NC_GuideOdometer* odo, const NC_GuideSpeeds& speeds, const RT_LinkItem& c,
                            const GEO_Pair& p, bool collect, PATH_PointRecord* r) {
  const uint16_t attr = c.linkAttr;
  PATH_PositionLocated(*r) = 1;
  NC_PosStateFlagB(*r) = 1;
  NC_PosStateFlagC(*r) = 1;
  NC_PosPassableFlag(*r) = (attr & kClosedBits) == kClosedBits ? 0 : 1;
  PATH_PositionHighwayFlag(*r) = (attr & kHighwayBit) ? 1 : 0;
  NC_PosLinkValid(*r) = 1;

  PATH_PositionLink link;
  link.linkId = c.head.linkId;
  link.parcel = c.head.parcel;
  link.selector = c.head.selector;
  link.block = c.block;
  link.record = c.record;
  // The nodes go in travel order.
  link.fromNode = c.head.direction == 0 ? c.startPoint : c.endPoint;
  link.toNode = c.head.direction == 0 ? c.endPoint : c.startPoint;
  link.direction = c.head.direction != 0 ? 1 : 0;
  link.linkKind = static_cast<uint16_t>(attr >> 12);
  link.roadClass = static_cast<uint16_t>(attr & 7);
  PATH_SetPositionLink(r, link);

  odo->Advance(p, c.head.linkId);
  r->travelledDistance = odo->odometer;
  r->position.SetLongitude(p.longitude);
  r->position.SetLatitude(p.latitude);
  r->valueD = odo->RemainingOnLink(c.lengthCode);
  // Link kinds 0 and 1 take the first average speed, the others the third. An average of 80 is
  // stored as 800.
  const uint16_t speed = (attr >> 12) < 2 ? speeds.ave1 : speeds.ave3;
  r->valueA = static_cast<uint16_t>(speed * 10u);
  PATH_PositionRerouteOff(*r) = 0;
  PATH_PositionSaveSuppress(*r) = 0;
  PATH_PositionLinksPresent(*r) = 1;

  if (collect) {
    // The collection step gets the record itself, so it runs after the fields above are filled.
    PATH_LinkCandidate found{};
    AL_Status status = PATH_CollectPointLinks2(*r, &found);
    NC_ApplyCollectedLink(status, found, odo, r);
  }
}

void NC_ApplyCollectedLink(AL_Status status, const PATH_LinkCandidate& link, NC_GuideOdometer* odo,
                           PATH_PointRecord* r) {
  if (status != 0) {
    PATH_PositionLinksPresent(*r) = 0;
    return;
  }
  // Reads the link back so that nodes, direction, kind and class survive; just the number and
  // parcel are replaced.
  PATH_PositionLink merged = PATH_GetPositionLink(*r);
  merged.linkId = (static_cast<uint32_t>(link.linkId[0]) << 16) | link.linkId[1];
  merged.parcel.latWord = link.parcelCode[0];
  merged.parcel.lonWord = link.parcelCode[1];
  PATH_SetPositionLink(r, merged);
  PATH_PositionLinksPresent(*r) = 1;
  if (link.lengthFromFoot < 0xFFFF) {
    r->valueD = static_cast<uint16_t>(std::min<uint32_t>(KWI_DecodeScaled16(link.lengthFromFoot), 0xFFFF));
    // The odometer now counts from the start of this link. linkWord is untouched, so while later
    // records name the same link, the start stays 0 and RemainingOnLink gives the length less the
    // odometer.
    odo->linkStartOdometer = 0;
    odo->odometer = KWI_DecodeScaled16(link.lengthToFoot);
    r->travelledDistance = odo->odometer;
  }
}

int NC_ChooseNearLink(uint32_t links, const std::function<bool(uint32_t, uint16_t*)>& distanceOf) {
  int best = -1;
  uint16_t bestDistance = 0;
  for (uint32_t i = 0; i < links; ++i) {
    uint16_t d = 0;
    if (!distanceOf(i, &d)) continue;
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
    // Later links are not even asked for: with distances 40, 1 and 0 the search stops at index 1.
    if (bestDistance < kNearStop) break;
  }
  return best >= 0 && bestDistance < kNearAccept ? best : -1;
}

int NC_ChooseNearestRoad(const PATH_NearLinkEntry* entries, uint16_t count, bool preferred) {
  int best = -1;
  uint32_t bestScore = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const bool flag = entries[i].linkClass == 1;
    // With expressways preferred, another road at 10 m scores 211 and loses to an expressway at
    // 210 m.
    const uint32_t score = entries[i].metres + (flag != preferred ? kOtherRoadPenalty : 0);
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}
