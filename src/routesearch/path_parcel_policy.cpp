// The parcel-road engine's policy: seeding, the cost of each extension, the result test and the
// direct-route check.
#include <algorithm>
#include <cstring>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_engine.h"
#include "routesearch/path_parcel_search.h"

namespace {
// Bounds the walks along predecessor links, so an overlong chain cannot hold the search. The walks
// count from 0 and some run through 64 itself, which is why MarkResultChain sizes its array at one
// entry more.
constexpr int kChainWalk = 64;
// Added to one side's cost to steer the search away from it without forbidding it. PlaceSeeds and
// AddOneWayPenalty can both add it to the same side, making 10000.
constexpr uint32_t kSidePenalty = 5000;

// One-way code of the shape segment that starts at point i (bits 13-14 of its point record's word 0).
uint32_t SegmentCode(const KWI_BlockView& link, uint32_t i) {
  uint16_t w = 0;
  PATH_NetParcel::SkipRecords(link, i).Word(0, &w);
  // For example, 0x2000 gives code 1 and 0x4000 gives code 2; bits outside 13 and 14 do not
  // matter.
  return (w >> 13) & 3;
}

}  // namespace

// Bit 2 means travel towards higher point numbers is open, bit 1 towards lower ones. Bit 0x8000 is
// set in every answer, so callers must mask with 1 or 2 and not test for zero. A reverse search
// swaps codes 1 and 2: with code 1 ahead and 0 behind, a forward search gets 0x8003 and a reverse
// one 0x8001.
uint16_t PATH_ParcelSearchEngine::GetLinkDirections(const PATH_ParcelLabel* position, bool reverse) {
  PATH_NetParcelCache* cache = Cache();
  if (!cache || !position) return 0x8000;
  KWI_BlockView link = cache->RecordView(position->linkRecord);
  const uint32_t i = PATH_PosPoint(PATH_LabelLinkWord(*position));
  const uint32_t n = PATH_NetParcelCache::GetPointCount(link);
  // The last point has no segment ahead and the first none behind. Both cases count as code 0, so
  // the ends of a link are not barred here and Step decides whether there is somewhere to go.
  const uint32_t ahead = i + 1 < n ? SegmentCode(link, i) : 0;
  const uint32_t behind = i > 0 ? SegmentCode(link, i - 1) : 0;
  uint16_t bits = 0x8000;
  if (!reverse) {
    if (ahead == 0 || ahead == 1) bits |= 2;
    if (behind == 0 || behind == 2) bits |= 1;
  } else {
    if (behind == 0 || behind == 1) bits |= 1;
    if (ahead == 0 || ahead == 2) bits |= 2;
  }
  return bits;
}

// Turns one start template into up to two seeds on the two ends of the same segment. In *allowed,
// bit 2 admits the forward seed and bit 1 the backward one. A return of 0 does not promise a seed:
// if Step fails while d1 has bit 2, *allowed ends as 0. On PATH_PR_NO_WAY_OUT it is not written at
// all.
int PATH_ParcelSearchEngine::SetupSeeds(const PATH_ParcelRunHeader* header, int point, PATH_ParcelLabel* forward,
                                        PATH_ParcelLabel* backward, uint32_t* allowed, bool reverse) {
  const PATH_ParcelLabel* t = Label(header->startTemplates) + point;
  const uint16_t d1 = GetLinkDirections(t, reverse);
  std::memset(forward, 0, sizeof *forward);
  std::memset(backward, 0, sizeof *backward);
  uint32_t s = 3;
  uint16_t d2 = 0;
  if (Step(1, t, forward)) {
    std::memset(forward, 0, sizeof *forward);
    s &= ~2u;
  } else {
    // Travel back over the segment is judged from its far end, where the segment lies behind the
    // point, hence the test of bit 1 in d2 and of bit 2 in d1.
    d2 = GetLinkDirections(forward, reverse);
  }
  if (!(d1 & 2) && !(d2 & 1)) return PATH_PR_NO_WAY_OUT;

  int index = request ? request->acceptedStarts[point] : 0;
  // An accepted index beyond the start count falls back to the first candidate.
  if (!request || index >= request->startCount) index = 0;
  const PATH_LinkCandidate* c = StartCandidate(index);
  const uint16_t attribute = c ? c->linkWord : 0;
  // Only a forward search writes the flag. For a later point whose low four bits are 1, the
  // earlier value stays.
  if (!reverse && settings) {
    if ((attribute & 0xF) != 1)
      settings->startPointFlag = 0;
    else if (point == 0)
      settings->startPointFlag = 1;
  }
  // The two bits trade places in a reverse search: 0x2000 closes the forward seed in a forward
  // search and the backward seed in a reverse one.
  if (attribute & (reverse ? 0x1000 : 0x2000)) s &= ~2u;
  if (attribute & (reverse ? 0x2000 : 0x1000)) s &= ~1u;
  if (!(d1 & 2)) s &= ~2u;
  if (!(d2 & 1)) s &= ~1u;
  if (s & 2) forward->side = 0;
  if (s & 1) {
    std::memcpy(backward, t, sizeof *backward);
    backward->side = PATH_SIDE_AGAINST;
  }
  // This must follow the copy of the template into backward, which would otherwise overwrite the
  // flag and junction fields.
  for (PATH_ParcelLabel* seed : {forward, backward}) {
    seed->flags |= PATH_LF_SEED;
    seed->junction[0] = 0xFFFF;
    seed->junction[1] = 0;
  }
  *allowed = s;
  return 0;
}

// Extra cost that PlaceSeeds puts on the less wanted side. Both bounds belong to the lower band: a
// section distance of 50000 gives 12000, 50001 to 100000 gives 18000, and anything above gives
// 24000.
uint32_t PATH_ParcelSearchEngine::GetDistanceBandLimit() const {
  if (!settings) return 6000;
  if (settings->bandFlag == 0 && (settings->movingFlag != 1 || settings->setSpeed == 0)) return 6000;
  const uint32_t d = settings->sectionDistance;
  if (d > 100000) return 24000;
  if (d <= 50000) return 12000;
  return 18000;
}

// Adds to seedCosts and goalExtraCosts, so it may run only after PlaceSeeds has reset both. x is 0
// in a forward search and 1 in a reverse one, which mirrors the sides. If a record has both bits,
// 0x1000 wins.
void PATH_ParcelSearchEngine::AddOneWayPenalty(const PATH_ParcelRunHeader*, int point, const PATH_LinkCandidate* goal,
                                               int x) {
  uint32_t* seed = PATH_ParcelSharedStorage().seedCosts;
  // The record at the point index, not at the accepted index: route planning's retries expect it.
  if (const PATH_LinkCandidate* r = StartCandidate(point)) {
    if (r->sideWord & 0x1000)
      seed[x] += kSidePenalty;
    else if (r->sideWord & 0x2000)
      seed[1 - x] += kSidePenalty;
  }
  if (goal) {
    if (goal->sideWord & 0x1000)
      goalExtraCosts[x] += kSidePenalty;
    else if (goal->sideWord & 0x2000)
      goalExtraCosts[1 - x] += kSidePenalty;
  }
}

// Works out the starting costs and enters the allowed seeds as labels. Throughout, seed[0] belongs
// to the backward seed and seed[1] to the forward one. The penalties must all be in place before
// AddSeedLabel is called, because the label takes its cost at that moment.
void PATH_ParcelSearchEngine::PlaceSeeds(const PATH_ParcelRunHeader* header, int point, PATH_ParcelLabel* forward,
                                         PATH_ParcelLabel* backward, uint32_t s, bool reverse, int candidate) {
  uint32_t* seed = PATH_ParcelSharedStorage().seedCosts;
  const uint32_t band = GetDistanceBandLimit();
  const PATH_LinkCandidate* c = StartCandidate(candidate);
  if (!c) c = StartCandidate(0);

  // The link's cost, shared between both seeds by the lengths on either side of the point.
  auto* scratch = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(7));
  std::memset(scratch, 0, sizeof *scratch);
  uint64_t cost = 0;
  // Steps back from the forward seed to price the segment between the two seeds. If there is no
  // forward seed or the step fails, cost stays 0 and both seeds start without a share.
  if (forward->linkRecord && Step(2, forward, scratch) == 0) {
    scratch->side = forward->side;
    uint32_t v = EvaluateLink(scratch);
    TimeDependentTest(scratch, reverse);
    if (v != PATH_COST_UNSET) cost = v;
  }
  seed[0] = seed[1] = 0;
  uint64_t k = 0;
  if (cost > 0 && c && c->lengthToFoot != 0xFFFF && c->lengthFromFoot != 0xFFFF) {
    const uint64_t la = KWI_DecodeScaled16(c->lengthToFoot), lb = KWI_DecodeScaled16(c->lengthFromFoot);
    if (la + lb > 0) {
      // k is the cost per unit of length in 64ths. With cost 300 and lengths 100 and 200, k is 64
      // and the shares are 100 and 200. Division rounds down, so the shares can add up to slightly
      // less than the cost.
      k = cost * 64 / (la + lb);
      seed[0] = static_cast<uint32_t>(la * k / 64);
      seed[1] = static_cast<uint32_t>(lb * k / 64);
    }
  }
  const int x = reverse ? 1 : 0, y = reverse ? 0 : 1;
  goalExtraCosts[0] = goalExtraCosts[1] = 0;
  // Only the first goal candidate shapes the goal's extra costs.
  const PATH_LinkCandidate* goal = header->goalCount > 0 && goalCandidates ? goalCandidates[0] : nullptr;
  if (c) {
    if (c->sideWord & 0x400)
      seed[x] += kSidePenalty;
    else if (c->sideWord & 0x800)
      seed[y] += kSidePenalty;
  }
  if (goal) {
    if (goal->sideWord & 0x400)
      goalExtraCosts[x] += kSidePenalty;
    else if (goal->sideWord & 0x800)
      goalExtraCosts[y] += kSidePenalty;
  }
  AddOneWayPenalty(header, point, goal, x);
  if (goal) {
    if (goal->sideWord & 0x40)
      goalExtraCosts[reverse ? 1 : 0] += band;
    else if (goal->sideWord & 0x80)
      goalExtraCosts[reverse ? 0 : 1] += band;
  }
  // Both sides get the same amount, so this handicaps the start point as a whole and leaves the
  // choice between its sides alone.
  if (request && request->markedStart == 1 && c && !(c->sideWord & 1)) {
    seed[0] += 1800;
    seed[1] += 1800;
  }
  // The range check guards the table lookup, since candidate may be out of range even though c
  // fell back to candidate 0. A table value of 30 adds 300 to both sides.
  if (header->startTemplateCount > 1 && settings && candidate >= 0 && candidate < 32) {
    const uint32_t v = settings->candidateValues[reverse ? 1 : 0][candidate];
    seed[0] += 10 * v;
    seed[1] += 10 * v;
  }
  if (firstZoneLength && k > 0) {
    // Scales the zone lengths with the cost per length, held between half and double: k of 96
    // turns 1000 into 1500, while k of 200 is cut to 128 and gives 2000.
    const uint64_t f = std::clamp<uint64_t>(k, 32, 128);
    firstZoneLength = static_cast<uint16_t>(firstZoneLength * f / 64);
    secondZoneLength = static_cast<uint32_t>(secondZoneLength * f / 64);
  }
  const bool zone = firstZoneLength != 0;
  const int32_t startZone = static_cast<int32_t>(header->startZone);
  // With both seeds open and a start zone given, only one side begins in the zone: backward for a
  // nonzero startZone, forward for 0. The other side is still entered, but carries the second-side
  // flag and the band as extra cost. A startZone of -1 states no preference.
  if (zone && s == 3 && startZone != -1) {
    if (startZone != 0) {
      backward->flags |= PATH_LF_ZONE;
      AddSeedLabel(backward, seed[0], PATH_SIDE_AGAINST, 0);
      // The mask clears bits 7 and 15 before the second-side flag is set.
      forward->flags = static_cast<uint16_t>((forward->flags & 0x7F7F) | PATH_LF_SECOND_SIDE);
      seed[1] += band;
      AddSeedLabel(forward, seed[1], 0, 1);
    } else {
      forward->flags |= PATH_LF_ZONE;
      AddSeedLabel(forward, seed[1], 0, 1);
      backward->flags = static_cast<uint16_t>((backward->flags & 0x7F7F) | PATH_LF_SECOND_SIDE);
      seed[0] += band;
      AddSeedLabel(backward, seed[0], PATH_SIDE_AGAINST, 0);
    }
    return;
  }
  // Without a preferred side, each allowed seed enters on equal terms and both may start in the
  // zone.
  if (s & 2) {
    if (zone) forward->flags |= PATH_LF_ZONE;
    AddSeedLabel(forward, seed[1], 0, 1);
  }
  if (s & 1) {
    if (zone) backward->flags |= PATH_LF_ZONE;
    AddSeedLabel(backward, seed[0], PATH_SIDE_AGAINST, 0);
  }
}

// Registration uses the label that FindOrAddLabel returns, not the caller's working copy, because
// RegisterSeed stores a pool offset.
void PATH_ParcelSearchEngine::AddSeedLabel(PATH_ParcelLabel* seed, uint32_t cost, uint16_t side, int seedSide) {
  PATH_ParcelLabel* l = FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, seed, nullptr, cost, side);
  if (l) RegisterSeed(l, cost, seedSide);
}

// Takes the first slot whose label offset is 0. When no slot is free the label is neither
// registered nor given its cost here.
void PATH_ParcelSearchEngine::RegisterSeed(PATH_ParcelLabel* label, uint32_t cost, int seedSide) {
  for (Seed& s : seeds) {
    if (s.label) continue;
    s.label = OffsetOf(label);
    s.point = pointIndex;
    s.side = static_cast<uint16_t>(seedSide);
    s.point16 = pointIndex;
    label->cost = cost;
    return;
  }
}

// Compares positions only, not sides. The answer 255 means that no seed matches, that there is no
// request, or that the point index is 8 or more.
int PATH_ParcelSearchEngine::FindSeedCandidate(const PATH_ParcelLabel* label) const {
  for (const Seed& s : seeds) {
    if (!s.label || !SamePosition(Label(s.label), label)) continue;
    return request && s.point < 8 ? request->acceptedStarts[s.point] : 255;
  }
  return 255;
}

// ---- Extensions ----
int PATH_ParcelSearchEngine::ExtendAlongLink(PATH_ParcelLabel* p, uint32_t l, uint32_t b, bool connection) {
  // Moves p one point further on its own link. The result is 1 only when FindOrAddLabel yields no
  // label; a barred direction, a link end or a refused position all count as handled and give 0.
  const bool reverse = Reverse();
  const bool against = (p->side & PATH_SIDE_AGAINST) != 0;
  // Work areas 7 and 8 are shared with ExtendIntoConnection, and area 7 with PlaceSeeds, so
  // nothing in them may be relied on across these calls.
  auto* n = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(8));
  std::memcpy(n, p, sizeof *n);
  n->flags = 0;
  n->regulationState = p->regulationState;
  const int cls = (reverse ? 2 : 0) + (against ? 1 : 0);
  // A direction must be open both in the link's shape and under the node regulations. In a reverse
  // search the two labels swap places, since the route will be driven from n to p.
  uint32_t a = GetLinkDirections(p, reverse) & (reverse ? EvalNodeRegulations(p, n, cls) : EvalNodeRegulations(n, p, cls));
  if (!(a & (against ? 1u : 2u))) {
    ++counters[PATH_RC_DIRECTION];
    return 0;
  }
  if (Step(against ? 2 : 1, p, n)) return 0;
  n->side = p->side;

  auto* neighbour = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(7));
  uint32_t t = EvaluateTurnInto(neighbour, n, p);
  n->turnCost = t;
  // The flag on p mirrors the turn evaluated last, so it is cleared as well as set.
  if (neighbour->flags & PATH_LF_MARKED)
    p->flags |= PATH_LF_MARKED;
  else
    p->flags &= static_cast<uint16_t>(~PATH_LF_MARKED);
  n->zoneDistance = p->zoneDistance;

  const uint32_t z1 = firstZoneLength, z2 = secondZoneLength, zd = p->zoneDistance;
  const bool inZone = (p->flags & PATH_LF_ZONE) != 0;
  uint64_t cost;
  // Within the first zone length a link costs half: b 1000, l 200 and t 10 give 1110. A turn cost
  // above 100 at a connection leaves the zone instead, paying the full link plus ZonePenalty. Once
  // the zone flag is lost, labels further on do not regain it.
  if (inZone && zd < z1) {
    if (t > 100 && connection) {
      n->flags &= static_cast<uint16_t>(~PATH_LF_ZONE);
      cost = static_cast<uint64_t>(b) + l + ZonePenalty(zd);
    } else {
      n->flags |= PATH_LF_ZONE;
      cost = static_cast<uint64_t>(b) + l / 2;
    }
  } else if (z2 > zd && inZone && (t <= 45 || !connection)) {
    // Between the two zone lengths the half price continues, but here a turn cost above 45 at a
    // connection ends it, without a penalty.
    n->flags |= PATH_LF_ZONE;
    cost = static_cast<uint64_t>(b) + l / 2;
  } else {
    n->flags &= static_cast<uint16_t>(~PATH_LF_ZONE);
    cost = static_cast<uint64_t>(b) + l;
  }
  cost += t;
  // The sum is held in 64 bits and capped, so a very long route cannot wrap round to a cheap cost.
  const uint32_t c32 = static_cast<uint32_t>(std::min<uint64_t>(cost, 0xFFFFFFFEu));
  if (IsRefusedPosition(n) || !DirectionTest(n, c32)) return 0;
  return FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, n, p, c32, n->side) ? 0 : 1;
}

uint32_t PATH_ParcelSearchEngine::ZonePenalty(uint32_t zoneDistance) const {
  const uint32_t z1 = firstZoneLength;
  if (z1 == 0 || zoneDistance >= z1) return 0;
  // The share falls from 100 percent of the fixed limit at distance 0 to about 50 percent near the
  // zone's end. With z1 of 1000 and a distance of 500 it is 75 percent.
  return (50 + 50 * (z1 - zoneDistance) / z1) * GetFixedLimit() / 100;
}

int PATH_ParcelSearchEngine::ExtendIntoConnection(PATH_ParcelLabel* k, PATH_ParcelLabel* p, uint32_t l, uint32_t b) {
  const bool reverse = Reverse();
  const bool against = (p->side & PATH_SIDE_AGAINST) != 0;
  const int cls = (reverse ? 2 : 0) + (against ? 1 : 0);
  // k's side is changed below so that the turn can be evaluated for each direction. Both exits
  // after that put it back.
  const uint16_t keptSide = k->side;
  uint32_t a = GetLinkDirections(k, reverse) & (reverse ? EvalNodeRegulations(p, k, cls) : EvalNodeRegulations(k, p, cls));
  const int q = IsNetworkLink(p);
  auto* n = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(8));
  auto* scratch = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(7));
  const uint32_t z1 = firstZoneLength, z2 = secondZoneLength, zd = p->zoneDistance;
  const bool inZone = (p->flags & PATH_LF_ZONE) != 0;
  // d is both the direction bit to test and the choice of side: 1 goes against the link with Step
  // 2, 2 goes along it with Step 1. A refusal in one direction still lets the other be tried.
  for (uint32_t d = 1; d <= 2; ++d) {
    const uint16_t side = d == 1 ? PATH_SIDE_AGAINST : 0;
    if (!(a & d)) {
      ++counters[PATH_RC_DIRECTION];
      continue;
    }
    // Unlike ExtendAlongLink, n starts from zeros, so what it needs from k and p must be copied
    // over after the step.
    std::memset(n, 0, sizeof *n);
    if (Step(side ? 2 : 1, k, n) || IsRefusedPosition(n)) continue;
    n->side = side;
    k->side = side;
    uint32_t t = EvaluateTurnInto(scratch, k, p);
    n->turnCost = t;
    n->junction[1] = k->junction[1];
    n->regulationState = k->regulationState;
    if (scratch->flags & PATH_LF_MARKED)
      p->flags |= PATH_LF_MARKED;
    else
      p->flags &= static_cast<uint16_t>(~PATH_LF_MARKED);
    n->zoneDistance = p->zoneDistance;

    const int r = IsNetworkLink(n);
    uint64_t cost;
    if (inZone && zd < z1) {
      if (t > 45) {
        n->flags &= static_cast<uint16_t>(~PATH_LF_ZONE);
        // Leaving the zone costs nothing extra when the turn leads from a link outside the network
        // onto a network link.
        const uint32_t penalty = (q != 1 && r == 1) ? 0 : ZonePenalty(zd);
        cost = static_cast<uint64_t>(b) + l + penalty;
      } else {
        n->flags |= PATH_LF_ZONE;
        cost = static_cast<uint64_t>(b) + l / 2;
      }
    } else if (inZone && zd >= z1 && zd < z2 && t <= 45) {
      n->flags |= PATH_LF_ZONE;
      cost = static_cast<uint64_t>(b) + l / 2;
    } else {
      n->flags &= static_cast<uint16_t>(~PATH_LF_ZONE);
      cost = static_cast<uint64_t>(b) + l;
    }
    if (!CheckUpstreamFlag(header_ ? header_->mode : 0, q, r, p)) continue;
    cost += t;
    const uint32_t c32 = static_cast<uint32_t>(std::min<uint64_t>(cost, 0xFFFFFFFEu));
    if (DirectionTest(n, c32) && !FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, n, p, c32, side)) {
      // Running out of labels ends the extension at once, without trying the second direction. n
      // already holds its own copy of k's regulation state, so clearing it loses nothing.
      k->side = keptSide;
      k->regulationState = 0;
      return 1;
    }
  }
  k->side = keptSide;
  k->regulationState = 0;
  return 0;
}

bool PATH_ParcelSearchEngine::CheckUpstreamFlag(uint32_t mode, int fromNetwork, int toNetwork,
                                                const PATH_ParcelLabel* from) {
  // Only the type 3 mode restricts anything, and only the change from a link outside the network
  // onto a network link.
  if (!(mode & PATH_PMODE_TYPE3) || fromNetwork == 1 || toNetwork != 1) return true;
  const PATH_ParcelLabel* x = from;
  for (int i = 0; x; ++i) {
    if (i > kChainWalk) return false;
    // An offered label earlier in the chain bars the change, except at the chain's first label,
    // which has no predecessor.
    if ((x->flags & PATH_LF_OFFERED) && x->predecessor) return false;
    x = Label(x->predecessor);
  }
  return true;
}

bool PATH_ParcelSearchEngine::DirectionTest(const PATH_ParcelLabel* n, uint32_t cost) {
  // The direction filter is for long searches running short of labels. Everything passes while the
  // section distance is above 5000, more than 240000 bytes lie between freeList and the pool's
  // end, or the cost is below 1000.
  if (sectionDistance > 5000 || (freeList < poolEnd && poolEnd - freeList > 240000) || freeList == 0 || cost < 1000)
    return true;
  int32_t at[2];
  if (!controller || !controller->GetLabelPosition(n, at)) return true;
  const uint16_t octant = PATH_SectionOctant(startEndCoord[0], startEndCoord[1], at[0], at[1]);
  directionTested = 1;
  const int diff = octant > sectionOctant ? octant - sectionOctant : sectionOctant - octant;
  // Octants form a ring, so a difference of 7 means neighbours. With section octant 0, labels in
  // octants 7, 0 and 1 pass and those in 2 to 6 do not.
  return diff < 2 || diff >= 7;
}

// ---- Results ----
bool PATH_ParcelSearchEngine::TestResult(PATH_ParcelLabel* p, PATH_ParcelLabel* n) {
  // Set before any test, so the flags stay even when the result is refused. CheckUpstreamFlag and
  // the chain walk below read them.
  p->flags |= PATH_LF_OFFERED;
  n->flags |= PATH_LF_OFFERED;
  PATH_ParcelLabel* e = (p->side & PATH_SIDE_AGAINST) ? p : n;
  PATH_ParcelLabel probe;
  std::memset(&probe, 0, sizeof probe);
  const int k = Step(3, p, &probe);
  PATH_ParcelLabel* r = Label(p->predecessor);
  // True if the route can end at p's predecessor r: n is marked, r lies outside the network and
  // has not served as such an end before.
  const bool pred = CheckJunctionMark(n) && r && IsNetworkLink(r) != 1 && !(r->flags & PATH_LF_ENDS_AT_PREDECESSOR);
  if (!pred && !endPhase && !CheckJunctionMark(p) && k != 2) return false;
  if (IsExcludedLink(e) || (GetNodeKind(e) == 4 && k != 2)) return false;
  if (RegulationDepth(p) > 2) return false;
  // Next to an excluded link, the route counts only if the first link back along the chain that is
  // not excluded is a network link.
  if (HasExcludedNeighbour(p)) {
    PATH_ParcelLabel* x = r ? r : p;
    for (int i = 0; x && IsExcludedLink(x) && i < kChainWalk; ++i) x = Label(x->predecessor);
    if (!x || IsExcludedLink(x) || IsNetworkLink(x) != 1) return false;
  }
  if (pred && HasExcludedNeighbour(n)) return false;
  if (p->flags & PATH_LF_ON_RESULT) return false;
  if (pred) {
    p->flags |= PATH_LF_ENDS_AT_PREDECESSOR;
    // Flagging r as well stops a later route from ending at the same predecessor.
    r->flags |= PATH_LF_ENDS_AT_PREDECESSOR;
    return true;
  }
  uint64_t c0 = 0;
  bool allOffered = true;
  // Looks for the point where this chain joins an earlier result; c0 is the cost there, or 0 if it
  // joins none. If every label up to and including that point was already offered, the route
  // brings nothing new.
  const PATH_ParcelLabel* x = p;
  for (int i = 0;; ++i) {
    if (!x) break;
    if (i > kChainWalk) return false;
    if (!(x->flags & PATH_LF_OFFERED)) allOffered = false;
    if (x->flags & PATH_LF_RESULT) {
      if (allOffered) return false;
      c0 = x->cost;
      break;
    }
    x = Label(x->predecessor);
  }
  // The limit must be refreshed before it is compared below.
  UpdateDetourLimit(p);
  if (p->cost == 0) return true;
  if (c0 > p->cost) return false;
  // The share of the route that is new must exceed the limit. With cost 10000 and c0 9000 the
  // share is 10 percent, which passes a limit of 5 but not one of 10. A limit of 0xFFFF can never
  // be exceeded.
  return (static_cast<uint64_t>(p->cost) - c0) * 100 / p->cost > detourLimit;
}

void PATH_ParcelSearchEngine::UpdateDetourLimit(const PATH_ParcelLabel* p) {
  // The limit only ever goes down, so results become easier to accept. Outside direct mode, the
  // label's distance from the pool's end is tried first; if that lowers the limit, the cost rule
  // waits for the next call.
  if (!(header_ && (header_->mode & PATH_PMODE_DIRECT))) {
    const uint32_t at = OffsetOf(p);
    const uint64_t used = at < poolEnd ? static_cast<uint64_t>(poolEnd - at) * 100 / PATH_LABEL_POOL_BYTES : 0;
    uint16_t v = used < 10 ? 5 : used < 25 ? 10 : used < 50 ? 15 : 0xFFFF;
    if (v < detourLimit) {
      detourLimit = v;
      return;
    }
  }
  const uint32_t c = p->cost, n = resultCount;
  uint16_t v = 0xFFFF;
  // Costly routes relax the limit, less so as results add up: cost 8000 with six results gives 15,
  // and cost 13000 gives 10.
  if (c > 12000)
    v = n <= 4 ? 5 : n <= 8 ? 10 : 15;
  else if (c > 7000)
    v = n <= 4 ? 10 : n <= 8 ? 15 : 0xFFFF;
  if (v < detourLimit) detourLimit = v;
}

// Gives the result slot for this end. An earlier result at the same position and side is replaced
// only by a cheaper one; otherwise the next free slot is used, and -1 means the route is dropped.
int PATH_ParcelSearchEngine::FindResultForEnd(const PATH_ParcelLabel* p) const {
  for (uint32_t k = 0; k < resultCount && k < PATH_MAX_RESULTS; ++k) {
    const PATH_ParcelLabel* q = Label(results_->results[k]);
    if (!q || !SamePosition(q, p) || ((q->side ^ p->side) & PATH_SIDE_AGAINST)) continue;
    return p->cost < q->cost ? static_cast<int>(k) : -1;
  }
  return resultCount < PATH_MAX_RESULTS ? static_cast<int>(resultCount) : -1;
}

bool PATH_ParcelSearchEngine::MarkResultChain(PATH_ParcelLabel* p, int k) {
  p->flags |= PATH_LF_ON_RESULT | PATH_LF_RESULT;
  auto noteFlags = [&](const PATH_ParcelLabel* x) {
    // Only the first result sets resultFlags, which ViaCheck later uses as the yardstick for its
    // own route.
    if (k != 0) return;
    if (x->flags & PATH_LF_ZONE) resultFlags |= 1;
    if (x->flags & (PATH_LF_MARKED | PATH_LF_CLOSURE)) resultFlags |= 2;
  };
  if (!p->predecessor) noteFlags(p);
  PATH_ParcelLabel* marked[kChainWalk + 1];
  int count = 0;
  PATH_ParcelLabel* x = Label(p->predecessor);
  // The walk stops before the chain's first label, so the seed shared by many routes is not
  // marked.
  for (int i = 0; x && x->predecessor && i <= kChainWalk; ++i) {
    PATH_ParcelLabel* y = Label(x->predecessor);
    if (y && y->linkRecord == p->linkRecord && x->linkRecord != p->linkRecord &&
        ((y->side ^ p->side) & PATH_SIDE_AGAINST)) {
      // The route turns back onto its own end link.
      for (int j = 0; j < count; ++j) marked[j]->flags &= static_cast<uint16_t>(~PATH_LF_ON_RESULT);
      return false;
    }
    // From here back the chain already belongs to an earlier result.
    if (x->flags & PATH_LF_ON_RESULT) break;
    x->flags |= PATH_LF_ON_RESULT;
    if (count <= kChainWalk) marked[count++] = x;
    noteFlags(x);
    x = y;
  }
  return true;
}

// nodeMet is kept by the caller across a whole chain. The answer is true for a result label once
// the node bit has been seen on it or on a label visited earlier.
bool PATH_ParcelSearchEngine::CheckRegulationFlag(const PATH_ParcelLabel* label, bool* nodeMet) {
  PATH_ParcelLabel at;
  std::memcpy(&at, label, sizeof at);
  // A label facing along the link is moved back one point before its node is looked up. If the
  // step fails, the copy is restored in case it was partly changed.
  if (!(label->side & PATH_SIDE_AGAINST) && Step(2, label, &at)) std::memcpy(&at, label, sizeof at);
  uint16_t link[KWI_LINK_PART_B_WORDS] = {}, node[KWI_NODE_WORDS] = {};
  if (Cache() && Cache()->GetNodeRecord(PlaceOf(&at), link, node, 1) && (node[0] & 0x100)) *nodeMet = true;
  return *nodeMet && (label->flags & PATH_LF_RESULT);
}

int PATH_ParcelSearchEngine::ViaCheck(PATH_ParcelLabel* p) {
  if (!header_ || !header_->goalCount || !goalCandidates) return 0;
  const PATH_ParcelLabel* goals = Label(header_->goalTemplates);
  if (!goals) return 0;
  const bool against = (p->side & PATH_SIDE_AGAINST) != 0;
  int matches[8];
  int matchCount = 0;
  for (int j = 0; j < header_->goalCount && j < 8; ++j) {
    PATH_ParcelLabel t;
    std::memcpy(&t, &goals[j], sizeof t);
    // Goal templates hold the segment's lower point, so a label travelling along the link has to
    // be compared with the point after it.
    if (!against) PATH_SetLabelLinkWord(&t, PATH_LabelLinkWord(t) + 1);
    if (SamePosition(&t, p)) matches[matchCount++] = j;
  }
  if (matchCount == 0) return 0;

  // If a start zone is set and the first result ran through the zone, this route must touch the
  // zone too, or it is refused below.
  int acceptable = (static_cast<int32_t>(header_->startZone) != -1 && results_->results[0] && (resultFlags & 1)) ? 0 : 1;
  int junctions = 0;
  bool refused = false, nodeMet = false;
  const PATH_ParcelLabel* x = p;
  for (int i = 0; x; ++i) {
    if (i > kChainWalk) return 0;
    if (x->flags & PATH_LF_JUNCTION) ++junctions;
    if (!refused && CheckRegulationFlag(x, &nodeMet)) refused = true;
    if (x->flags & PATH_LF_ZONE) {
      acceptable = 1;
      break;
    }
    // A marked or closed stretch is tolerated only if the first result has one as well.
    if ((x->flags & (PATH_LF_MARKED | PATH_LF_CLOSURE)) && !(resultFlags & 2)) return 0;
    x = Label(x->predecessor);
  }
  if (junctions > 2 && refused) {
    viaState = 2;
    return 0;
  }
  if (acceptable == 0) return 0;

  const uint16_t previous = viaState;
  const bool reverse = Reverse();
  const uint16_t m1 = reverse ? 0x1000 : 0x2000, m2 = reverse ? 0x2000 : 0x1000;
  const uint16_t f1 = reverse ? 0x5440 : 0xA880, f2 = reverse ? 0xA880 : 0x5440;
  // Travelling against the link and searching in reverse each swap the masks, so both together
  // cancel out.
  const uint16_t skip = against ? m2 : m1, none = against ? f2 : f1, any = against ? f1 : f2;
  int chosen = -1;
  bool fits = true;
  for (int m = 0; m < matchCount; ++m) {
    const PATH_LinkCandidate* g = goalCandidates[matches[m]];
    if (!g || (g->linkWord & skip)) continue;
    chosen = matches[m];
    // A goal on the wrong side still fits if it also has a bit for the right side. In a forward
    // search along the link, 0x0800 alone does not fit, but 0x0C00 does.
    fits = !(g->sideWord & none) || (g->sideWord & any);
    break;
  }
  if (chosen < 0) return 0;
  viaState = fits ? 1 : 3;
  const PATH_ParcelLabel* via = Label(results_->viaResult);
  // An earlier route that did not fit is kept if it stays cheaper than p even with both goal
  // extras added.
  if (previous == 3 && via &&
      static_cast<uint64_t>(via->cost) + goalExtraCosts[0] + goalExtraCosts[1] < p->cost)
    return 1;
  results_->viaResult = OffsetOf(p);
  if (controller) controller->viaIndex = static_cast<uint16_t>(chosen);
  // A route that does not fit is recorded but reported as 0, so a later call can still replace it.
  return viaState == 3 ? 0 : 1;
}

void PATH_ParcelSearchEngine::BuildEndLists() {
  const bool reverse = Reverse();
  for (uint32_t k = 0; k < PATH_MAX_RESULTS; ++k) {
    PATH_ParcelLabel* q = Label(results_->results[k]);
    if (!q) continue;
    PATH_ParcelLabel* list = results_->endLists[k];
    // A result that ends on its own link gets a single list entry, a copy of its label.
    if (!(q->flags & PATH_LF_ENDS_AT_PREDECESSOR)) {
      std::memcpy(&list[0], q, sizeof *q);
      list[0].flags |= PATH_LF_END_LINK;
      if (HasExcludedNeighbour(q)) q->flags |= PATH_LF_EXCLUDED_NEAR;
      continue;
    }
    PATH_ParcelLabel* r = Label(q->predecessor);
    if (!r) continue;
    const int cls = (reverse ? 2 : 0) + ((r->side & PATH_SIDE_AGAINST) ? 1 : 0);
    int entries = 0;
    PATH_ParcelLabel from, k2;
    std::memcpy(&from, r, sizeof from);
    for (int steps = 0; steps < 14 && entries < PATH_END_LIST; ++steps) {
      std::memset(&k2, 0, sizeof k2);
      // Step 3 moves from one position at the junction to the next; coming back to r means the
      // round is complete. The limit of 14 steps guards against a round that never closes.
      if (Step(3, &from, &k2) || SamePosition(&k2, r)) break;
      std::memcpy(&from, &k2, sizeof from);
      if (IsNetworkLink(&k2) != 1) continue;
      const uint32_t a =
          GetLinkDirections(&k2, reverse) & (reverse ? EvalNodeRegulations(r, &k2, cls) : EvalNodeRegulations(&k2, r, cls));
      for (uint32_t d = 1; d <= 2 && entries < PATH_END_LIST; ++d) {
        if ((a & d) || IsExcludedLink(&k2)) continue;
        PATH_ParcelLabel& entry = list[entries];
        std::memset(&entry, 0, sizeof entry);
        const uint16_t side = d == 1 ? PATH_SIDE_AGAINST : 0;
        PATH_ParcelLabel along;
        std::memset(&along, 0, sizeof along);
        ++counters[PATH_RC_DIRECTION];
        if (Step(side ? 2 : 1, &k2, &along) || SamePosition(&along, r)) continue;
        std::memcpy(&entry, &along, sizeof entry);
        // The entry's side field also records the direction, as 4 for against the link and 8 for
        // along it.
        entry.side = static_cast<uint16_t>(side | 4 * d);
        ++entries;
      }
    }
    if (HasExcludedNeighbour(r)) r->flags |= PATH_LF_EXCLUDED_NEAR;
  }
  // State 3 means the stored route did not fit the goal's side, and a reverse search does not hand
  // on such a route.
  if (reverse && viaState == 3) results_->viaResult = 0;
}
