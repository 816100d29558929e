#include "routeplan/path_point_links.h"

#include <initializer_list>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_request.h"

namespace {

constexpr uint32_t kKeyMask = 0x3FFFFFFFu;
constexpr uint32_t kKeyNone = 0x3FFFFFFFu;
// A key whose bits 26-29 hold this value is no road key.
constexpr uint32_t kNonRoadKeyKind = 10;
constexpr uint16_t kNearClassOne = 1;
constexpr uint16_t kStartDirection = 2;  // direction flags of a start point: side-flag-B links
constexpr uint16_t kAnyDirection = 3;
constexpr uint16_t kTwoNearMetres = 151;
constexpr uint16_t kClassOneNearMetres = 701;
// How much farther than the nearest road a side-flag-B link may lie and still take a start: a route
// begins within its start's distance to the nearest road and this much.
constexpr uint32_t kStartSideBSlackMetres = 5;
// A start no farther than this from its nearest road lies on that road (a foot's position is good to
// about a metre): the slack is for a position between an expressway and a road beside it.
constexpr uint32_t kOnRoadMetres = 1;

void TagWithCandidate(PATH_LinkCandidate* link, uint32_t index) {
  link->candidateWord = static_cast<uint16_t>((link->candidateWord & ~0x3800u) | ((index & 7u) << 11));
}

// The 30-bit link number of the vehicle record's first link reference (two words, high first), and
// its span.
uint32_t RecordKey(const PATH_PointRecord& record, uint16_t* span) {
  const uint8_t* id = record.linkRefs[0].linkId;
  if (span != nullptr) *span = PATH_Le16(id + 4);
  return ((static_cast<uint32_t>(PATH_Le16(id)) << 16) | PATH_Le16(id + 2)) & kKeyMask;
}

void Keep(PATH_LinkWorkSet* set, const PATH_LinkCandidate& link) {
  if (set->count < PATH_POINT_LINKS) set->links[set->count++] = link;
}

// Metres from the coordinate to the candidate's foot on its link; false when the foot has no position.
bool FootMetres(const PATH_LinkCandidate& c, int32_t lon, int32_t lat, uint32_t* metres) {
  GEO_Pair foot{};
  const int32_t level = (c.linkWord >> 4) & 0xF;
  if (!KWI_ParcelToLonLat(c.parcelCode[0], c.parcelCode[1],
                          KWI_PackXY(static_cast<int16_t>(c.footX), static_cast<int16_t>(c.footY)), level,
                          &foot.longitude, &foot.latitude))
    return false;
  return GEO_Distance(GEO_Pair{lon, lat}, foot, metres) == 0;
}

// Where the candidate's foot lies on its link: at its first point, at its last, or between.
enum class FootAt { kFirst, kLast, kBetween };

FootAt FootPlace(const PATH_LinkCandidate& c) {
  if (KWI_DecodeScaled16(c.lengthToFoot) == 0) return FootAt::kFirst;
  if (KWI_DecodeScaled16(c.lengthFromFoot) == 0) return FootAt::kLast;
  return FootAt::kBetween;
}

// Whether a start's link can be driven from its foot into the node, so that every way out of the node
// stays open, or a destination's from the node to its foot, so that every way in does. The one-way
// bits: 0x1000 closes the link against its drawn direction, 0x2000 along it.
bool OpenForRole(const PATH_LinkCandidate& c, uint16_t endRole) {
  const FootAt at = FootPlace(c);
  if (at == FootAt::kBetween || endRole == PATH_NODE_END_NONE) return true;
  // A start at the first point leaves against the drawn direction, a destination there is reached
  // along it; at the last point the other way round.
  const bool against = (at == FootAt::kFirst) == (endRole == PATH_NODE_END_START);
  return (c.linkWord & (against ? 0x1000 : 0x2000)) == 0;
}

// Whether the candidate's foot is the point itself (within a metre): only there do the links of a
// node all meet the point.
bool FootAtPoint(const PATH_LinkCandidate& c, int32_t lon, int32_t lat) {
  uint32_t metres = 0;
  return FootMetres(c, lon, lat, &metres) && metres <= 1;
}

}  // namespace

void PATH_OpenAtNode(uint16_t endRole, uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* link) {
  if (OpenForRole(*link, endRole) || !FootAtPoint(*link, lon, lat)) return;
  // Every road at the point in one list; the nearest link was the first of the links at 0 m, chosen
  // without a look at its directions.
  uint16_t count = 0;
  PATH_LinkCandidate near[7];
  if (PATH_FindLinksByKind(level, lon, lat, 7, &count, near) != 0) return;
  // A two-way link first: a one-way link into the node is also the destination's link when that lies
  // on it, and the search then refuses the way against its direction instead of going round.
  for (const bool twoWayOnly : {true, false}) {
    // A destination at the first point of a one-way link that leaves the node was reached the long
    // way round (n221 on the sample's motorway): it keeps its link unless a two-way one is at hand.
    if (!twoWayOnly && endRole == PATH_NODE_END_GOAL) break;
    for (uint16_t i = 0; i < count && i < 7; ++i) {
      if (FootPlace(near[i]) == FootAt::kBetween || !OpenForRole(near[i], endRole) ||
          !FootAtPoint(near[i], lon, lat) || (twoWayOnly && (near[i].linkWord & 0x3000) != 0))
        continue;
      const uint16_t tag = link->candidateWord & 0x3800u;
      *link = near[i];
      link->candidateWord = static_cast<uint16_t>((link->candidateWord & ~0x3800u) | tag);
      return;
    }
  }
}

// A side-flag-B link anywhere in the parcels around took a start on a town street to an expressway
// hundreds of metres away, and the route began there (or failed).
AL_Status PATH_FindStartLink(uint16_t level, int32_t lon, int32_t lat, uint16_t pointRole, PATH_LinkCandidate* out) {
  PATH_LinkCandidate sideB{}, nearest{};
  const AL_Status b = PATH_FindStartLinks(kStartDirection, level, lon, lat, pointRole, &sideB);
  const AL_Status any = PATH_FindStartLinks(kAnyDirection, level, lon, lat, pointRole, &nearest);
  if (any != 0) {
    if (b == 0) *out = sideB;
    return b;
  }
  // A car standing on a street node took the tunnel passing 5 m beside it, and the route joined the
  // tunnel where no road leads into it.
  uint32_t toB = 0, toNearest = 0;
  const bool measured =
      b == 0 && FootMetres(sideB, lon, lat, &toB) && FootMetres(nearest, lon, lat, &toNearest);
  const uint32_t slack = toNearest <= kOnRoadMetres ? 0 : kStartSideBSlackMetres;
  const bool bNear = measured && toB <= toNearest + slack;
  *out = bNear ? sideB : nearest;
  return 0;
}

void PATH_FinderCodeFromFlags(uint16_t flags, uint16_t* finderCode, uint16_t* directionFlags) {
  *directionFlags = 0;
  switch (flags & PATH_CAND_DIRECTION) {
    case 0:
      *finderCode = (flags & PATH_CAND_FINDER_A) ? 1 : 2;
      break;
    case 1:
      if (flags & PATH_CAND_FINDER_A) {
        *finderCode = 3;
      } else {
        *finderCode = 0;
        *directionFlags = kStartDirection;
      }
      break;
    case 2:
      if (flags & PATH_CAND_FINDER_B) {
        *finderCode = 4;
      } else {
        *finderCode = 0;
        *directionFlags = 1;
      }
      break;
    default:
      *finderCode = 0;
      *directionFlags = kAnyDirection;
      break;
  }
}

void PATH_PickTwoNear(uint16_t found, const PATH_NearLinkEntry entries[2], PATH_FinderResult* out) {
  *out = PATH_FinderResult();
  if (found == 0) return;
  if (found == 1) {
    out->links[0] = entries[0].candidate;
    out->count = 1;
    return;
  }
  if (entries[0].linkClass != kNearClassOne) {
    out->links[0] = entries[0].candidate;
    out->count = 1;
    if (entries[1].metres < kTwoNearMetres) {
      out->links[1] = entries[1].candidate;
      out->count = 2;
    }
    return;
  }
  out->links[0] = entries[1].candidate;
  out->count = 1;
  if (entries[0].metres < kClassOneNearMetres) {
    out->links[1] = entries[0].candidate;
    out->count = 2;
  }
}

void PATH_PickTwoNearClass(uint16_t found, const PATH_NearLinkEntry entries[2], PATH_FinderResult* out) {
  *out = PATH_FinderResult();
  if (found == 0) return;
  if (found == 1 || entries[0].linkClass != kNearClassOne) {
    out->links[0] = entries[0].candidate;
    out->count = 1;
    return;
  }
  out->links[0] = entries[1].candidate;
  out->links[1] = entries[0].candidate;
  out->count = 2;
}

AL_Status PATH_FindByFinderCode(uint16_t finderCode, uint16_t directionFlags, uint16_t level, int32_t lon,
                                int32_t lat, PATH_FinderResult* out) {
  *out = PATH_FinderResult();
  AL_Status code = PATH_ERR_NO_POINT_LINK;
  switch (finderCode) {
    case 0:
      code = directionFlags == kStartDirection ? PATH_FindStartLink(level, lon, lat, 0, &out->links[0])
                                               : PATH_FindStartLinks(directionFlags, level, lon, lat, 0, &out->links[0]);
      break;
    case 1:
    case 2: {
      uint16_t found = 0;
      PATH_NearLinkEntry entries[2];
      code = PATH_FindNearLinks(level, lon, lat, finderCode, &found, entries);
      if (code == 0) {
        if (finderCode == 1)
          PATH_PickTwoNearClass(found, entries, out);
        else
          PATH_PickTwoNear(found, entries, out);
        if (out->count == 0) code = PATH_NL_NO_LINK;
      }
      return code;
    }
    case 3:
      code = PATH_FindNearLinkAlt(level, lon, lat, &out->links[0]);
      break;
    case 4:
      code = PATH_FindSingleLink(level, lon, lat, &out->links[0]);
      break;
    default:
      return code;
  }
  if (code == 0)
    out->count = 1;
  else
    out->links[0] = PATH_LinkCandidate{};
  return code;
}

void PATH_MarkCandSide(const PATH_PointPosition& requestCand, PATH_LinkCandidate* link) {
  uint16_t side = PATH_Le16(requestCand.bytes + PATH_CAND_SIDE_WORD) & 3u;
  link->sideWord = side == 1 ? 0x1000 : 0x2000;
}

AL_Status PATH_LinksFromRequestCands(uint16_t candCount, const PATH_PointPosition* cands, PATH_LinkWorkSet* set,
                                     uint16_t endRole) {
  *set = PATH_LinkWorkSet();
  if (candCount == 0 || candCount > PATH_POINT_POSITIONS) return PATH_ERR_NO_POINT_LINK;
  AL_Status last = PATH_ERR_NO_POINT_LINK;
  for (uint16_t i = 0; i < candCount; ++i) {
    const PATH_PointPosition& cand = cands[i];
    uint16_t flags = cand.GetFlags();
    uint32_t key = cand.GetEntryId() & kKeyMask;
    GEO_Pair at = cand.GetCoordinate();
    PATH_LinkCandidate link{};
    if (flags & PATH_CAND_KEY_NAMES_LINK) {
      // The key names the link: without it the point cannot be reached as asked, so the collection
      // ends here with what it has.
      AL_Status code = PATH_FindNearLinksEx(0, at.longitude, at.latitude, key, 0, &link, nullptr);
      if (code != 0) return set->count != 0 ? 0 : code;
      PATH_MarkCandSide(cand, &link);
    } else if (key != 0 && key != kKeyNone && ((key >> 26) & 0xF) != kNonRoadKeyKind) {
      AL_Status code = PATH_FindNearLinksEx(0, at.longitude, at.latitude, key, 0, &link, nullptr);
      if (code != 0) {
        last = code;
        continue;
      }
    } else {
      uint16_t finder = 0, direction = 0;
      PATH_FinderCodeFromFlags(flags, &finder, &direction);
      PATH_FinderResult found;
      AL_Status code = PATH_FindByFinderCode(finder, direction, 0, at.longitude, at.latitude, &found);
      if (code != 0) {
        last = code;
        continue;
      }
      PATH_OpenAtNode(endRole, 0, at.longitude, at.latitude, &found.links[0]);
      if (found.count == 2 && candCount == 1) {
        set->kind = PATH_SET_TWO_LINKS;
        set->count = 2;
        set->links[0] = found.links[0];
        set->links[1] = found.links[1];
        TagWithCandidate(&set->links[0], i);
        TagWithCandidate(&set->links[1], i);
        return 0;
      }
      link = found.links[0];
    }
    TagWithCandidate(&link, i);
    Keep(set, link);
  }
  return set->count != 0 ? 0 : last;
}

AL_Status PATH_LinksFromPointKey(const PATH_PointRecord& record, PATH_LinkWorkSet* set) {
  *set = PATH_LinkWorkSet();
  uint16_t span = 0;
  uint32_t key = RecordKey(record, &span);
  int32_t lon = record.position.GetLongitude(), lat = record.position.GetLatitude();
  PATH_LinkCandidate link{};
  if (PATH_FindNearLinksEx(0, lon, lat, key, span, &link, nullptr) != 0 &&
      PATH_FindStartLinks(1, 0, lon, lat, 0, &link) != 0)
    return PATH_ERR_NO_RECORD_LINK;
  set->kind = PATH_SET_FROM_RECORD;
  set->count = 1;
  set->links[0] = link;
  return 0;
}

AL_Status PATH_LinksFromPointList(const PATH_PointRecord& record, PATH_LinkWorkSet* set) {
  *set = PATH_LinkWorkSet();
  PATH_LinkCandidate link{};
  AL_Status code = PATH_ERR_NO_RECORD_LINK;
  bool tried = false;
  // Only the count's low byte counts; a count beyond the list's eight entries names no entry.
  uint32_t n = record.candidates.count & 0xFF;
  if (n >= 1 && n <= 8) {
    const PATH_PointCandList::Entry& last = record.candidates.entries[n - 1];
    int32_t lon = last.position.GetLongitude(), lat = last.position.GetLatitude();
    if (last.idA != 0xFFFF && last.idB != 0xFFFF && lon != -1 && lat != -1) {
      tried = true;
      uint32_t key = ((static_cast<uint32_t>(last.idA) << 16) | last.idB) & kKeyMask;
      code = PATH_FindNearLinksEx(0, lon, lat, key, 0, &link, nullptr);
      if (code != 0) code = PATH_FindStartLinks2(1, 0, lon, lat, 0, &link);
    }
  }
  if (!tried)
    code = PATH_FindStartLinks2(1, 0, record.position.GetLongitude(), record.position.GetLatitude(), 0, &link);
  if (code != 0) return code;
  set->kind = PATH_SET_FROM_RECORD;
  set->count = 1;
  set->links[0] = link;
  return 0;
}

AL_Status PATH_CollectRouteLinks(uint16_t candCount, const PATH_PointPosition* cands, const PATH_PointRecord* record,
                                 PATH_PointLinkSet* out, uint16_t endRole) {
  PATH_LinkWorkSet set;
  AL_Status code;
  if (record != nullptr && ((record->candidates.count >> 16) & 0xFF) == 1)
    code = PATH_LinksFromPointList(*record, &set);
  else if (record != nullptr && RecordKey(*record, nullptr) != kKeyNone)
    code = PATH_LinksFromPointKey(*record, &set);
  else
    code = PATH_LinksFromRequestCands(candCount, cands, &set, endRole);
  if (code != 0) return PATH_ERR_NO_POINT_LINK;
  // A two-link set offers its second link to nobody: only the first is used.
  uint16_t count = set.kind == PATH_SET_TWO_LINKS ? 1 : set.count;
  out->count = count;
  for (uint16_t i = 0; i < count; ++i) out->links[i] = set.links[i];
  return 0;
}

AL_Status PATH_CollectPointLinks2(const PATH_PointRecord& record, PATH_LinkCandidate* out) {
  *out = PATH_LinkCandidate{};
  if (RecordKey(record, nullptr) == kKeyNone) return PATH_ERR_NO_RECORD_LINK;
  PATH_LinkWorkSet set;
  AL_Status code = PATH_LinksFromPointKey(record, &set);
  if (code != 0) return code;
  *out = set.links[0];
  return 0;
}

AL_Status PATH_CollectViaLinks(uint16_t level, uint32_t linkKey, int32_t lon, int32_t lat, PATH_LinkCandidate* out) {
  return PATH_FindNearLinksEx(level, lon, lat, linkKey & kKeyMask, 0, out, nullptr);
}

AL_Status PATH_CollectGoalLinks(int32_t lon, int32_t lat, const uint16_t currentId[3], PATH_GoalAltSet* set) {
  if (set->state & PATH_GOAL_ALT_FILLED) return 0;
  *set = PATH_GoalAltSet{};
  uint16_t found = 0;
  PATH_LinkCandidate near[PATH_GOAL_ALTS];
  AL_Status code = PATH_FindLinksNear(0, lon, lat, PATH_GOAL_ALTS, &found, near);
  if (code != 0) return code;
  uint64_t first = (static_cast<uint64_t>(currentId[0]) << 16) | currentId[1];
  uint64_t lastOfRange = first + currentId[2];
  uint16_t kept = 0;
  for (uint16_t i = 0; i < found && i < PATH_GOAL_ALTS; ++i) {
    uint64_t number = (static_cast<uint64_t>(near[i].linkId[0]) << 16) | near[i].linkId[1];
    if (number < first || number > lastOfRange) set->links[kept++] = near[i];
  }
  if (kept == 0) return PATH_ERR_NO_POINT_LINK;
  set->count = kept;
  set->state = PATH_GOAL_ALT_FILLED;
  return 0;
}

AL_Status PATH_SetupGoalAlt(uint32_t point) {
  GEO_Pair at;
  PATH_RoutePoint_GetCoord(&at, point);
  uint16_t endCount = 0;
  PATH_SearchEnd* ends = nullptr;
  PATH_RoutePoint_GetCandLinks(0, point, &endCount, &ends);
  uint16_t currentId[3] = {0, 0, 0};
  if (endCount != 0) {
    if (ends == nullptr) return PATH_ERR_NO_END_TABLE;
    for (int k = 0; k < 3; ++k) currentId[k] = ends[0].candidate.linkId[k];
  }
  PATH_GoalAltSet* alts = PATH_RoutePoint_GetGoalAlts(point);
  AL_Status code = PATH_CollectGoalLinks(at.longitude, at.latitude, currentId, alts);
  if (code != 0) return code;
  uint16_t next = alts->state & 0xF;
  if (next >= alts->count) return PATH_ERR_ALTS_USED;
  const PATH_LinkCandidate& alt = alts->links[next];

  PATH_SearchEnd end{};
  end.candidate = alt;
  end.endFlags = PATH_END_FROM_ALTERNATIVE;
  *PATH_RoutePoint_SearchEndAt(0, point) = end;
  PATH_PointLinkSet* links = PATH_RoutePoint_GetRecord356(point);
  links->count = 1;
  links->links[0] = alt;

  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(point);
  s->netAttribute = alt.netAttribute;
  s->ends[0].count = 1;
  s->ends[1].count = 0;
  s->ends[2].count = 0;
  for (uint16_t& c : s->endLinkCounts) c = 0;
  for (PATH_CountPair& r : s->results) r = PATH_CountPair{0, 0};
  alts->state = static_cast<uint16_t>((next + 1) | PATH_GOAL_ALT_FILLED);
  return 0;
}

bool PATH_ConvertParcelPos(const uint32_t parcelCode[2], uint16_t x, uint16_t y, int32_t level, int32_t targetLevel,
                           uint32_t outCode[2], uint16_t* outX, uint16_t* outY) {
  int32_t lon = 0, lat = 0;
  uint32_t xy = KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y));
  if (!KWI_ParcelToLonLat(parcelCode[0], parcelCode[1], xy, level, &lon, &lat)) return false;
  KWI_ParcelCode code;
  int16_t local[2] = {0, 0};
  if (!KWI_ToLocalXY(lon, lat, targetLevel, &code, local)) return false;
  outCode[0] = code.latWord;
  outCode[1] = code.lonWord;
  *outX = static_cast<uint16_t>(local[0]);
  *outY = static_cast<uint16_t>(local[1]);
  return true;
}
