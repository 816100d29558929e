// The vehicle position on the route as the guidance engine receives it: the record the guidance
// facade builds from the link candidate the vehicle was located on, the odometer it keeps since
// guidance started, and the link-run overlap test of the re-acquire walk.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/geo.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_request.h"
#include "routeplan/path_search_records.h"
#include "routeplan/rt_link_item.h"

// A link run: the first link number as two words, high word first, then the count of further links;
// it covers the closed range [first, first + count].
bool NC_LinkRangesOverlap(const uint16_t a[3], const uint16_t b[3]);

// The odometer of a guidance run: reset at every guidance start.
struct NC_GuideOdometer {
  int32_t prevLon = 0, prevLat = 0;  // 0 = no previous position
  uint32_t odometer = 0;             // metres since guidance started
  uint32_t linkWord = 0;             // link number of the last record
  uint32_t linkStartOdometer = 0;    // odometer at which that link was entered, plus 1

  void Reset() { *this = NC_GuideOdometer(); }
  // Adds the step from the previous position to p (none on the first position), notes a change of
  // link, and answers the metres of the step.
  uint32_t Advance(const GEO_Pair& p, uint32_t linkNumber);
  // Metres left on a link of the given length code: the length less what was driven on it, the length
  // less one when that is not below the length, and at least 1. Unknown lengths count as 0.
  uint16_t RemainingOnLink(uint16_t lengthCode) const;
};

// The average speeds of the route facade, km/h, taken at guidance start.
struct NC_GuideSpeeds {
  uint16_t ave1 = 0, ave2 = 0, ave3 = 0;
};

// The byte flags of a position record under the names the facade fills them by.
inline uint8_t& NC_PosStateFlagB(PATH_PointRecord& r) { return r.linkBytes[1]; }
inline uint8_t& NC_PosPassableFlag(PATH_PointRecord& r) { return r.linkBytes[2]; }
inline uint8_t& NC_PosStateFlagC(PATH_PointRecord& r) { return r.stateC; }
inline uint8_t& NC_PosLinkValid(PATH_PointRecord& r) { return r.linkLast; }

// The record the facade stores when guidance starts: a fresh record, nothing located and no link.
void NC_MakeEmptyPosition(PATH_PointRecord* r);

// Fills r from the resolved link c at position p, advancing the odometer. With collect set, the link
// collection step asks route planning for the record's own link and takes its identity and lengths.
void NC_BuildPositionRecord(NC_GuideOdometer* odo, const NC_GuideSpeeds& speeds, const RT_LinkItem& c,
                            const GEO_Pair& p, bool collect, PATH_PointRecord* r);
// The second half of the link collection step, given route planning's answer: on success the link's
// identity replaces both link references and its lengths (when known) set the odometer and the
// remaining distance; on failure only the links-present byte is cleared.
void NC_ApplyCollectedLink(AL_Status status, const PATH_LinkCandidate& link, NC_GuideOdometer* odo,
                           PATH_PointRecord* r);

// The near search over the links tried after the vehicle's last one: distanceOf(i, &d) answers
// whether link i has a candidate and its distance. The smallest distance wins (the first of equal
// ones); a distance below 2 ends the search. Answers the winner's index when its distance is below
// 100, else -1.
// The near-last-link search takes no candidate this far or farther (in the candidates' distance).
inline constexpr uint16_t NC_NEAR_LINK_ACCEPT = 100;
int NC_ChooseNearLink(uint32_t links, const std::function<bool(uint32_t, uint16_t*)>& distanceOf);

// The nearest road: the entry with the least distance, plus 201 when its road flag (side flag B, the
// expressways) differs from the preferred one; the first of equal scores. -1 without entries.
int NC_ChooseNearestRoad(const PATH_NearLinkEntry* entries, uint16_t count, bool preferred);
