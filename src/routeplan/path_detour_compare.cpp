/*
 * Finds where a new route leaves the current one and where it comes back, and writes the figures
 * into the detour part of the search result. PATH_FinishDetour opens both routes and calls
 * Compare, ComputeDifferences and CopyTo in that order; the first two leave their results in the
 * object's members, which CopyTo then serialises. Links are matched by road node numbers and
 * direction, not by coordinates. Compare can fail with some members already set, so CopyTo may
 * follow only a Compare that returned 0.
 */
#include "routeplan/path_detour_compare.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_link_flags.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/rt_link_item.h"

namespace {

constexpr uint16_t kNoLink = 0xFFFF;

// A route link as the comparison sees it: the nodes number .. number + span of one road, run
// against the node order when reversed.
struct Link {
  uint32_t first = 0;
  uint16_t span = 0;
  bool reversed = false;
  // Widened to 64 bits so that first + span cannot wrap. With first 100 and span 5, a forward link
  // runs from 100 to 105 and a reversed one from 105 to 100.
  int64_t Start() const { return reversed ? static_cast<int64_t>(first) + span : first; }
  int64_t End() const { return reversed ? first : static_cast<int64_t>(first) + span; }
  // A node's place along this link's travel direction: larger is further.
  int64_t Along(int64_t node) const { return reversed ? -node : node; }
  bool Holds(int64_t node) const { return node >= first && node <= static_cast<int64_t>(first) + span; }
};

Link LinkAt(PDM_RouteReader& route, uint16_t i) {
  uint8_t id[6];
  Link l;
  // An unreadable link id gives the default link, node 0 alone in forward direction, and the
  // caller gets no error.
  if (!route.GetLinkId(i, id)) return l;
  l.first = PATH_LinkRefFirst(id);
  l.span = PATH_Le16(id + 4);
  l.reversed = route.IsLinkFlagSet(i) != 0;
  return l;
}

// Same direction and intersecting node ranges (one has an end inside the other, or contains it).
bool Overlap(const Link& a, const Link& b) {
  if (a.reversed != b.reversed) return false;
  const uint64_t a1 = static_cast<uint64_t>(a.first) + a.span, b1 = static_cast<uint64_t>(b.first) + b.span;
  // Both ends count as part of the range: 100..105 and 105..110 overlap in node 105, while
  // 100..104 and 105..110 do not.
  return a.first <= b1 && b.first <= a1;
}

bool Position(PDM_RouteReader& route, uint16_t i, bool end, GEO_Pair* out) {
  GeoPoint p;
  if (!(end ? route.GetLinkEndPos(i, &p) : route.GetLinkPos(i, &p))) return false;
  *out = GEO_Pair{p.GetLongitude(), p.GetLatitude()};
  return true;
}

uint32_t Straight(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_Distance(a, b, &d);
  return d;
}

void PutPair(uint8_t* at, const GEO_Pair& p) {
  PATH_PutLe32(at, static_cast<uint32_t>(p.longitude));
  PATH_PutLe32(at + 4, static_cast<uint32_t>(p.latitude));
}

}  // namespace

// Takes the candidate found at the node, resolves it in the wanted direction and converts its two
// shape ends to coordinates. The output is written only after every step succeeded, so on false it
// keeps its old contents.
bool PATH_MapBranchLinks::Find(uint32_t node, const GEO_Pair& near, bool reversed, PATH_BranchLink* out) {
  PATH_LinkCandidate candidate{};
  if (PATH_CollectViaLinks(0, node, near.longitude, near.latitude, &candidate) != 0) return false;
  RT_LinkItem item;
  if (PATH_ResolveLink(candidate, reversed ? 1 : 0, &item) != 0) return false;
  const KWI_ParcelCode& parcel = item.head.parcel;
  // The packed position holds y in the high half and x in the low half: x 0x0010 and y 0x0200 give
  // 0x02000010.
  auto at = [&](uint16_t x, uint16_t y, GEO_Pair* p) {
    return KWI_ParcelToLonLat(parcel.latWord, parcel.lonWord, static_cast<uint32_t>(y) << 16 | x, item.head.level,
                              &p->longitude, &p->latitude) != 0;
  };
  GEO_Pair a{}, b{};
  if (!at(item.shape[RT_SHAPE_START_X], item.shape[RT_SHAPE_START_Y], &a) ||
      !at(item.shape[RT_SHAPE_END_X], item.shape[RT_SHAPE_END_Y], &b))
    return false;
  // The item keeps its stored ends; driven backwards the link runs from its end to its start.
  out->start = item.head.direction != 0 ? b : a;
  out->end = item.head.direction != 0 ? a : b;
  out->direction = item.head.direction;
  out->parcel = parcel;
  // This is the stored start whatever the direction, so for a link driven backwards it belongs to
  // out->end, not out->start.
  out->position = static_cast<uint32_t>(item.shape[RT_SHAPE_START_Y]) << 16 | item.shape[RT_SHAPE_START_X];
  out->values[0] = item.head.linkId;
  out->values[1] = item.shapeRef;
  return true;
}

PATH_DetourCompare::PATH_DetourCompare(PATH_BranchLinkSource* links) : links_(links) {}

// Works in three stages: a forward walk to the branch, three road-link lookups around it, and a
// backward walk from both goals to the rejoin. The results go straight into the members as they
// are found.
int32_t PATH_DetourCompare::Compare(PDM_RouteReader& fresh, PDM_RouteReader& current, uint16_t startLink) {
  PATH_MapBranchLinks mapLinks;
  PATH_BranchLinkSource* source = links_ != nullptr ? links_ : &mapLinks;
  const uint16_t freshCount = fresh.GetLinkCount(), currentCount = current.GetLinkCount();

  // Divergence: walk both routes while their links overlap; the first pair that does not, after an
  // overlap, is where the new route leaves.
  enum class Step { kNone, kFresh, kCurrent, kBoth } last = Step::kNone;
  // Links of the current route before startLink are skipped. A start at or past its end means the
  // loop does not run and the result is PATH_ERR_DETOUR_NO_BRANCH.
  uint16_t i = 0, j = startLink == kNoLink ? 0 : startLink;
  bool seen = false, diverged = false;
  int64_t overlapNode = 0;
  uint16_t overlapFresh = 0;
  while (i < freshCount && j < currentCount) {
    const Link a = LinkAt(fresh, i), b = LinkAt(current, j);
    if (!Overlap(a, b)) {
      if (seen) {
        diverged = true;
        break;
      }
      // Before the first overlap only the current route advances, looking for the link on which
      // the new route's link 0 lies.
      ++j;
      last = Step::kCurrent;
      continue;
    }
    seen = true;
    overlapFresh = i;
    // Both ends are measured in a's direction, which is also b's because the links overlap.
    // Reversed nodes are negated, so going from 105 to 100 counts up from -105 to -100.
    const int64_t freshEnd = a.Along(a.End()), currentEnd = a.Along(b.End());
    overlapNode = freshEnd < currentEnd ? a.End() : b.End();
    // The link that ends first is used up and the other waits. With new 100..105 and current
    // 100..110, node 105 is the last common one, and the next new link is held against the same
    // current link.
    if (currentEnd > freshEnd) {
      ++i;
      last = Step::kFresh;
    } else if (freshEnd > currentEnd) {
      ++j;
      last = Step::kCurrent;
    } else {
      ++i;
      ++j;
      last = Step::kBoth;
    }
  }
  // Nothing in common, the new route ending inside the current one, or the current route used up.
  if (!diverged) return PATH_ERR_DETOUR_NO_BRANCH;
  GEO_Pair branchAt{};
  // The route that advanced last has just finished a link at the last common node, so the end of
  // that link gives the coordinate. A divergence needs an earlier overlap, so the index used here
  // is at least 1.
  const bool freshBranches = last != Step::kCurrent;
  if (!Position(freshBranches ? fresh : current, static_cast<uint16_t>((freshBranches ? i : j) - 1), true, &branchAt))
    return PATH_ERR_DETOUR_FAILED;
  const Link leaving = LinkAt(fresh, i);
  // The branch node: one on from the last common node when the new route leaves from inside the
  // link it shared, else where its leaving link begins.
  const int64_t node = i == overlapFresh ? overlapNode + (leaving.reversed ? -1 : 1) : leaving.Start();
  branchNode = static_cast<uint32_t>(node);
  branchLink = static_cast<int16_t>(i);
  const bool branchAtLinkEnd = leaving.End() == node;

  // The road links at the last common node, at the branch node and at the current route's next node.
  const Link stay = LinkAt(current, j);
  // The same rule for the current route: one node on while its link still holds the last common
  // node, otherwise the start of its next link.
  const int64_t next = stay.Holds(overlapNode) ? overlapNode + (stay.reversed ? -1 : 1) : stay.Start();
  const Link common = LinkAt(fresh, overlapFresh);
  PATH_BranchLink items[3];
  if (!source->Find(static_cast<uint32_t>(overlapNode), branchAt, common.reversed, &items[0]) ||
      !source->Find(branchNode, branchAt, leaving.reversed, &items[1]) ||
      !source->Find(static_cast<uint32_t>(next), branchAt, stay.reversed, &items[2]))
    return PATH_ERR_DETOUR_FAILED;

  // The branch's bearing and place, and how far along the new route it lies.
  uint32_t metres = 0;
  // The bearing is that of the common road link in travel order, so it shows the approach to the
  // branch. The link's map end then serves as the branch position in place of the route's
  // coordinate.
  GEO_DistanceAndBearing(items[0].start, items[0].end, &metres, &bearing);
  branch = items[0].end;
  distanceToBranch = 0;
  // Link i counts in full only when the branch node is its end; otherwise the straight line from
  // its start to the branch is added. Links of 300 and 200 and a straight part of 40 give 540.
  for (uint16_t k = 0; k <= i; ++k) {
    if (k < i || branchAtLinkEnd) {
      distanceToBranch += fresh.GetLinkLength(k);
      continue;
    }
    GEO_Pair from{};
    if (!Position(fresh, k, false, &from)) break;
    distanceToBranch += Straight(from, branch);
  }
  freshNext = items[1].end;
  currentNext = items[2].end;
  if (distanceToBranch > PATH_DETOUR_MAX_BRANCH) return PATH_ERR_DETOUR_TOO_FAR;

  // The rejoin: the common tail of both routes, walked back from their last links.
  if (freshCount == 0 || currentCount == 0) return PATH_ERR_DETOUR_FAILED;
  // Signed, because the walk back may step to -1, which is tested after the loop.
  int32_t a = freshCount - 1, b = currentCount - 1;
  uint16_t freshTail = 0, currentTail = 0;
  const Link lastFresh = LinkAt(fresh, static_cast<uint16_t>(a)), lastCurrent = LinkAt(current, static_cast<uint16_t>(b));
  // Overlap rejects opposite directions, so this arrival would look like routes without a common
  // tail and needs its own case.
  if (lastFresh.End() == lastCurrent.End() && lastFresh.reversed != lastCurrent.reversed) {
    // Both arrive at one node from opposite sides: they meet at the new route's goal.
    if (!Position(fresh, static_cast<uint16_t>(a), true, &rejoin)) return PATH_ERR_DETOUR_FAILED;
    freshTail = static_cast<uint16_t>(a);
    currentTail = static_cast<uint16_t>(b);
  } else {
    bool tail = false, currentMovedLast = false;
    while (a >= 0 && b >= 0) {
      const Link x = LinkAt(fresh, static_cast<uint16_t>(a)), y = LinkAt(current, static_cast<uint16_t>(b));
      if (!Overlap(x, y)) break;
      tail = true;
      // Walking back, the link whose start lies further along is used up first. With new 105..110
      // and current 100..110 only the new route steps back, and its previous link meets the same
      // current link.
      const int64_t freshBack = x.Along(x.Start()), currentBack = x.Along(y.Start());
      if (freshBack > currentBack) {
        --a;
        currentMovedLast = false;
      } else if (currentBack > freshBack) {
        --b;
        currentMovedLast = true;
      } else {
        --a;
        --b;
        currentMovedLast = false;
      }
    }
    // An index below 0 means the common tail reaches the front of a route, so that route has no
    // link left before the rejoin.
    if (!tail || a < 0 || b < 0) return PATH_ERR_DETOUR_FAILED;
    freshTail = static_cast<uint16_t>(a + 1);
    currentTail = static_cast<uint16_t>(b + 1);
    // The route that stepped back last supplies the rejoin, at the start of the link it just
    // passed; when both stepped together the new route supplies it.
    if (!Position(currentMovedLast ? current : fresh, currentMovedLast ? currentTail : freshTail, false, &rejoin))
      return PATH_ERR_DETOUR_FAILED;
  }

  // CopyTo leaves these branch members out of the result; they can be read from the object only.
  branchDirection = items[0].direction;
  branchParcel = items[0].parcel;
  branchPosition = items[0].position;
  branchValues[0] = items[0].values[0];
  branchValues[1] = items[0].values[1];
  PATH_RouteBoundingBox(current, j, currentTail, branch, rejoin, currentBox);
  PATH_RouteBoundingBox(fresh, i, freshTail, branch, rejoin, freshBox);
  return 0;
}

void PATH_DetourCompare::ComputeDifferences(PATH_TravelTimeContext* time, PDM_RouteReader& fresh,
                                            PDM_RouteReader& current, const PATH_SearchInput& input, uint16_t startLink) {
  const uint32_t remaining = time != nullptr ? time->TimeToEnd(&current, input.request.GetDepartureTime(), input.vehicle,
                                                               startLink == kNoLink ? 0 : startLink)
                                             : 0xFFFFFFFFu;
  int32_t standard = -1, learned = -1;
  if (fresh.GetTimes(&standard, &learned) != 0) standard = -1;
  // An unknown time on either side gives the no-time mark. The subtraction is unsigned: 900
  // against 1000 remaining is stored as 0xFFFFFF9C, which reads as -100 when taken as signed.
  timeDifference = standard == -1 || remaining == 0xFFFFFFFFu ? PATH_DETOUR_NO_TIME
                                                              : static_cast<uint32_t>(standard) - remaining;
  uint32_t distance = 0;
  fresh.GetDistance(&distance);
  newDistance = distance - input.reserved;
  int32_t freshToll = -1, currentToll = -1;
  if (fresh.GetToll(&freshToll) != 0) freshToll = -1;
  if (current.GetToll(&currentToll) != 0) currentToll = -1;
  const uint16_t correction = PATH_Le16(input.rerouteA + PATH_REROUTE_A_TOLL);
  // A toll of -1 or a correction of 0xFFFF means unknown and gives the no-toll mark. Otherwise
  // tolls of 500 and 800 with a correction of 100 give -200.
  tollDifference = freshToll == -1 || currentToll == -1 || correction == 0xFFFF
                       ? PATH_DETOUR_NO_TOLL
                       : static_cast<int16_t>(freshToll - currentToll + correction);
}

void PATH_DetourCompare::CopyTo(PATH_SearchResult* result) const {
  uint8_t* d = result->bytes + PATH_SearchResult::kDetour;
  PATH_PutLe16(d, static_cast<uint16_t>(tollDifference));
  PATH_PutLe16(d + 2, bearing);
  // Two bytes the comparison does not write.
  PATH_PutLe32(d + 6, newDistance);
  PATH_PutLe32(d + 10, timeDifference);
  PATH_PutLe32(d + 14, distanceToBranch);
  PutPair(d + 18, branch);
  PutPair(d + 26, rejoin);
  PutPair(d + 34, currentNext);
  PutPair(d + 42, freshNext);
  // The boxes lie one after the other, current at 50 to 65 and new at 66 to 81, so the detour part
  // ends at byte 99 of the 108-byte result.
  for (int k = 0; k < 4; ++k) {
    PATH_PutLe32(d + 50 + 4 * k, static_cast<uint32_t>(currentBox[k]));
    PATH_PutLe32(d + 66 + 4 * k, static_cast<uint32_t>(freshBox[k]));
  }
}

int32_t PATH_FinishDetour(PATH_RouteStoreArea* store, PATH_TravelTimeContext* time, const PATH_SearchInput& input,
                          PATH_SearchResult* result, PATH_BranchLinkSource* links) {
  PDM_RouteRecord* record = nullptr;
  if (store == nullptr || PATH_WorkStore(store).GetSlot(0, &record) != 0 || record == nullptr || !record->IsBound())
    return PATH_ERR_DETOUR_NO_CURRENT;
  PDM_RouteReader fresh;
  if (!fresh.CreateCursor(record->Data())) return PATH_ERR_DETOUR_FAILED;
  PDM_RouteAccessor current;
  if (current.Attach(-1) != 1) return PATH_ERR_DETOUR_NO_CURRENT;
  const uint16_t startLink = PATH_Le16(input.rerouteA + PATH_REROUTE_A_LINK_INDEX);
  PATH_DetourCompare compare(links);
  const int32_t code = compare.Compare(fresh, current, startLink);
  if (code == 0) {
    compare.ComputeDifferences(time, fresh, current, input, startLink);
    compare.CopyTo(result);
  }
  // No return lies between Attach and this line, so the current route is detached after a failed
  // comparison too.
  current.Detach();
  return code;
}
