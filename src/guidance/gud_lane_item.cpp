/*
 * Decodes the lane section of a link's extended entry and turns it into lane arrows, side-lane
 * flags and guide-point entries. FetchEntry reads the parcel record, FindLaneEntry and GetPattern
 * step through its variable-length data, and PatternOnRoute ties a pattern to the route's next
 * link. From there patterns go through AddLanePattern and MergeLanePattern into a lane record, or
 * through FindRouteBranch and ClassifyBranch into a candidate entry. The services object remembers
 * the node given to PreJudgeKind, which must therefore run before LaneQuery.
 */
#include "guidance/gud_lane_item.h"

#include <cstring>

#include "guidance/gud_cont_point.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_point_create.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"

namespace {
const WCHAR kSource[] = u"GUD_GP_LaneItem";

// A code is the position in this table plus one: seven single arrows, then the 21 pairs. Bits 8
// and 2 together are 10, which sits at index 11 and gives code 12. Reordering changes the codes,
// and kStraightCodes in MarkSideLanes depends on them.
constexpr uint8_t kArrowCodes[28] = {2,  4,  8,  16, 32, 1,  64, 6,  12, 24, 48, 10, 20, 40,
                                     80, 18, 36, 72, 17, 34, 68, 9,  5,  66, 3,  96, 33, 65};
constexpr uint8_t kArrowBits = 0x7F;
constexpr uint32_t kNoAngle = 511;
constexpr uint32_t kRingMask = 0x1FF;
constexpr uint32_t kAheadRecords = 32;

// First word of a lane entry: direction in bits 15-14, lane count in 13-10, layout in 9-2, and bit
// 1 for the fork test in CheckLaneFork.
uint32_t LaneCountOf(uint16_t w0) { return (w0 >> 10) & 0xF; }
uint16_t LayoutOf(uint16_t w0) { return static_cast<uint16_t>((w0 >> 2) & 0xFF); }
// Fields of a pattern header: w[0] has the shape in bits 4-1 and the extra-word flag in bit 9,
// w[1] is the lane mask, w[2] splits into reference count (high byte) and branch type (low byte),
// and w[3] has the kind in bits 15-14 and the exit angle in bits 13-5.
uint32_t ExitAngle(const GUD_LanePatternHeader& h) { return (h.w[3] >> 5) & 0x1FF; }
uint32_t PatternKind(const GUD_LanePatternHeader& h) { return h.w[3] >> 14; }
uint32_t BranchType(const GUD_LanePatternHeader& h) { return h.w[2] & 0xFF; }
uint32_t BranchShape(const GUD_LanePatternHeader& h) { return (h.w[0] >> 1) & 0xF; }
// These ranges match the ones ClassifyBranch can translate, so the two must change together.
bool InKnownTypes(uint32_t t) {
  return t <= 12 || (t >= 32 && t <= 43) || (t >= 48 && t <= 59) || (t >= 64 && t <= 78) || (t >= 80 && t <= 247);
}
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
uint32_t LowestBit(uint8_t bits) {
  for (uint32_t k = 0; k < 8; ++k) {
    if (bits & (1u << k)) return k;
  }
  return 8;
}
}  // namespace

// ---- reading the section -----------------------------------------------------------------------

bool GUD_GP_LaneItem::HasLaneSection(const GUD_GP_LinkExtEntry& entry) {
  return (entry.flags & 0x80) != 0 && entry.laneOffset != GUD_NO_SECTION && entry.laneCount != 0 &&
         entry.laneCount < 17;
}

bool GUD_GP_LaneItem::FindLaneEntry(GUD_RecordWords& words, const GUD_GP_LinkExtEntry& entry, uint32_t index,
                                    uint64_t* entryAt) {
  if (index >= entry.laneCount) return false;
  // Entries store no length, so reaching one means walking the patterns of those before it. An
  // entry without patterns takes two words.
  uint64_t at = ItemBase(words) + entry.laneOffset;
  for (uint32_t e = 0; e < index; ++e) {
    const uint32_t patterns = words.W(at + 1);
    if (words.Bad() || patterns > GUD_LANES) return false;
    uint64_t p = at + 2;
    for (uint32_t i = 0; i < patterns; ++i) {
      GUD_LanePatternHeader h;
      uint64_t refs = 0;
      if (!GetPattern(words, at, i, &refs, &h)) return false;
      p = refs + 3ull * (h.w[2] >> 8);
    }
    at = p;
  }
  if (!words.Has(at, 2)) {
    words.Fail(at);
    return false;
  }
  *entryAt = at;
  return true;
}

bool GUD_GP_LaneItem::GetPattern(GUD_RecordWords& words, uint64_t laneEntryAt, uint32_t index,
                                 uint64_t* referencesAt, GUD_LanePatternHeader* header) {
  const uint32_t patterns = words.W(laneEntryAt + 1);
  if (words.Bad() || index >= patterns || index >= GUD_LANES) return false;
  uint64_t at = laneEntryAt + 2;
  // Each pattern takes four header words, an optional extra word and three words per reference.
  // With two references and no extra word, the references start at +4 and the next pattern at +10.
  // The header is overwritten on the way, so it counts only when the answer is true.
  for (uint32_t i = 0;; ++i) {
    if (!words.Has(at, 4)) {
      words.Fail(at);
      return false;
    }
    for (uint32_t j = 0; j < 4; ++j) header->w[j] = words.W(at + j);
    const uint64_t refs = at + 4 + ((header->w[0] & 0x200) ? 1 : 0);
    const uint64_t k = header->w[2] >> 8;
    if (!words.Has(refs, 3 * k)) {
      words.Fail(refs);
      return false;
    }
    if (i == index) {
      *referencesAt = refs;
      return true;
    }
    at = refs + 3 * k;
  }
}

bool GUD_GP_LaneItem::PatternOnRoute(const GUD_LinkRecord& guide, const GUD_LinkRecord& next, GUD_RecordWords& words,
                                     const GUD_LanePatternHeader& h, uint64_t referencesAt) {
  return NextLinkFollows(h.w[0] >> 12, (h.w[0] >> 10) & 3, guide, next, words, referencesAt, h.w[2] >> 8, 6);
}

// ---- arrows ------------------------------------------------------------------------------------

uint8_t GUD_GP_LaneItem::AngleToArrowBit(uint32_t r) {
  // The sectors are uneven: 49 degrees for straight ahead (155-203), 20 on each side of that, 100
  // for the turns. The input is the exit angle plus 180, so 180 is straight ahead; 359 has no
  // sector and gives 0.
  if (r < 35) return 1;
  if (r < 135) return 2;
  if (r < 155) return 4;
  if (r < 204) return 8;
  if (r < 224) return 16;
  if (r < 324) return 32;
  if (r < 359) return 64;
  return 0;
}

uint32_t GUD_GP_LaneItem::CloserAngle(uint32_t a, uint32_t b, uint8_t arrowBits) {
  const uint32_t k = LowestBit(arrowBits);
  if (a == b || k >= 8) return 0;
  // The centre of sector k is (k + 1) * 45: bit 8 has k = 3 and centre 180. With a = 160 and b =
  // 190 the distances are 20 and 10, so b wins; a tie also goes to b.
  const int32_t centre = static_cast<int32_t>((k + 1) * 45);
  return Abs(static_cast<int32_t>(b) - centre) <= Abs(static_cast<int32_t>(a) - centre) ? b : a;
}

uint32_t GUD_GP_LaneItem::CountArrowBits(uint8_t laneByte) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < 7; ++k) n += (laneByte >> k) & 1u;
  return n;
}

uint8_t GUD_GP_LaneItem::ArrowCode(uint8_t laneByte) {
  // An unlisted set, such as no arrow or three, gives 0 and drops the route flag too.
  const uint8_t set = laneByte & kArrowBits;
  for (uint32_t i = 0; i < sizeof kArrowCodes; ++i) {
    if (kArrowCodes[i] == set) return static_cast<uint8_t>((i + 1) | (laneByte & GUD_LANE_ROUTE));
  }
  return 0;
}

int32_t GUD_GP_LaneItem::IsArrowFree(const uint8_t lanes[GUD_LANES], uint8_t bit) {
  for (uint32_t l = 0; l < GUD_LANES; ++l) {
    if (lanes[l] & bit) return 0;
  }
  return 1;
}

void GUD_GP_LaneItem::SetLaneArrow(uint8_t lanes[GUD_LANES], uint32_t lane, uint16_t laneMask, uint8_t bit,
                                   uint8_t routeBit) {
  // Lane 0 is the top bit of the mask, so 0xC000 names lanes 0 and 1. The OR lets several patterns
  // put arrows on one lane.
  if (lane < GUD_LANES && (laneMask & (0x8000u >> lane)) != 0) lanes[lane] = static_cast<uint8_t>(lanes[lane] | bit | routeBit);
}

void GUD_GP_LaneItem::MarkArrowSettled(GUD_LaneMergeState* state, uint8_t bitA, uint8_t bitB) {
  // Once a conflict has moved an arrow, both sectors are closed: a further pattern falling in
  // either one makes the merge fail.
  state->settled = static_cast<uint8_t>(state->settled | bitA | bitB);
}

int32_t GUD_GP_LaneItem::MergeLanePattern(uint8_t lanes[GUD_LANES], uint16_t turnWord, uint16_t laneMask,
                                          GUD_LaneMergeState* state) {
  const uint32_t r = turnWord & 0x3FFF;
  const uint8_t bit = AngleToArrowBit(r);
  const uint8_t routeBit = (turnWord & 0x8000) ? GUD_LANE_ROUTE : 0;
  // An exit straight back (no arrow sector) cannot be shown.
  if (bit == 0 || (state->settled & bit) != 0) return 0;
  auto setAll = [&](uint16_t mask, uint8_t b, uint8_t route) {
    for (uint32_t l = 0; l < GUD_LANES; ++l) SetLaneArrow(lanes, l, mask, b, route);
  };
  // A move leaves the seven sectors when it would pass the outermost one.
  auto movedBit = [](uint8_t b, bool up) -> uint8_t { return up ? (b < 64 ? static_cast<uint8_t>(b << 1) : 0) : b >> 1; };

  const GUD_LaneMergeState::Pattern* old = nullptr;
  // It is a conflict only if the earlier pattern in this sector has a different angle. The same
  // angle again is the same arrow, perhaps on more lanes, and is simply added.
  if (!IsArrowFree(lanes, bit)) {
    for (uint32_t i = 0; i < state->count && old == nullptr; ++i) {
      if (AngleToArrowBit(state->patterns[i].turnWord & 0x3FFF) == bit) old = &state->patterns[i];
    }
    if (old != nullptr && (old->turnWord & 0x3FFF) == r) old = nullptr;
  }
  if (old == nullptr) {
    setAll(laneMask, bit, routeBit);
  } else {
    // Different angles in one sector can be separated only when the patterns share a lane;
    // otherwise the merge is refused.
    if ((old->mask & laneMask) == 0) return 0;
    const uint32_t oldR = old->turnWord & 0x3FFF;
    const uint8_t oldRoute = (old->turnWord & 0x8000) ? GUD_LANE_ROUTE : 0;
    // The angle nearer the sector's centre keeps the arrow and the other moves to the neighbouring
    // sector on its own side. Old 160 and new 190 both fall on bit 8; 190 is nearer 180, so the
    // old pattern drops to bit 4.
    if (CloserAngle(oldR, r, bit) == r) {
      // The old arrow comes off before it is written back at the moved position; otherwise the old
      // exit would show in both sectors.
      for (uint32_t l = 0; l < GUD_LANES; ++l) {
        if (old->mask & (0x8000u >> l)) lanes[l] = static_cast<uint8_t>(lanes[l] & ~(bit | oldRoute));
      }
      const uint8_t moved = movedBit(bit, r < oldR);
      if (moved == 0 || !IsArrowFree(lanes, moved)) return 0;
      setAll(laneMask, bit, routeBit);
      setAll(old->mask, moved, oldRoute);
      MarkArrowSettled(state, bit, moved);
    } else {
      // Here the new pattern gives way: with old 175 and new 195 the old one keeps bit 8 and the
      // new one moves up to bit 16. If that sector is in use or lies past the outermost arrow, the
      // merge fails.
      const uint8_t moved = movedBit(bit, !(r < oldR));
      if (moved == 0 || !IsArrowFree(lanes, moved)) return 0;
      setAll(laneMask, moved, routeBit);
      MarkArrowSettled(state, bit, moved);
    }
  }
  // The merge state holds 16 patterns; a further one (from a second lane entry) is refused.
  if (state->count >= GUD_LANES) return 0;
  // The original angle is stored even if its arrow was moved; the settled bits keep its sector
  // closed to later patterns.
  state->patterns[state->count++] = {laneMask, turnWord};
  return 1;
}

// ---- lane record -------------------------------------------------------------------------------

int32_t GUD_GP_LaneItem::AddLanePattern(const GUD_LinkRecord& guideRecord, GUD_RecordWords& words,
                                        uint64_t laneEntryAt, uint32_t patternIndex, uint8_t lanes[GUD_LANES],
                                        uint32_t mode, GUD_LaneMergeState* state, uint32_t index) {
  GUD_LanePatternHeader h;
  uint64_t refs = 0;
  if (!GetPattern(words, laneEntryAt, patternIndex, &refs, &h)) return 0;
  const uint32_t angle = ExitAngle(h);
  if (angle >= 360 || angle == kNoAngle) return 0;
  // Turns the scale by half a circle to suit AngleToArrowBit: exit angle 90 becomes 270 (bit 32),
  // and 200 becomes 20 (bit 1).
  uint16_t turnWord = static_cast<uint16_t>((angle + 180) % 360);
  const GUD_LinkRecord* guide = nullptr;
  const GUD_LinkRecord* next = nullptr;
  if (mode == GUD_LANE_MODE_RING) {
    guide = GUD_WorkMemory::RouteRingRecord(index);
    next = GUD_WorkMemory::RouteRingRecord(index + 1);
    if (guide != nullptr && guide->item.head.linkId != guideRecord.item.head.linkId) guide = nullptr;
  } else if (mode == GUD_LANE_MODE_GUIDE_INFO) {
    // An entry that holds no guide point has no ring record to check against.
    const GUD_GuideInfoEntry* e = GUD_WorkMemory::GuideInfoEntry(index);
    if (e == nullptr || (e->turnKind & 0x8000) == 0) return 0;
    guide = GUD_WorkMemory::RouteRingRecord(e->ringIndex);
    next = GUD_WorkMemory::RouteRingRecord(e->ringIndex + 1u);
  }
  // The route check needs both links; without them the pattern is still merged, but carries no
  // route mark.
  if (next == nullptr) guide = nullptr;
  if (guide != nullptr && PatternOnRoute(*guide, *next, words, h, refs)) {
    routeFound_ = 1;
    turnWord = static_cast<uint16_t>(turnWord | 0x8000);
  }
  if (words.Bad()) return 0;
  return MergeLanePattern(lanes, turnWord, h.w[1], state);
}

int32_t GUD_GP_LaneItem::MakeLaneInfo(GUD_LaneRecord* laneRecord, const GUD_LinkRecord& guideRecord,
                                      const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry, uint32_t mode,
                                      uint32_t index) {
  // Clearing first means that every 0 answer leaves a zeroed record, which LaneMaker copies out
  // whatever the result.
  std::memset(laneRecord, 0, sizeof *laneRecord);
  GUD_LaneMergeState state = {};
  routeFound_ = 0;
  if (!HasLaneSection(entry)) return 0;
  GUD_RecordWords words(extRecord);
  uint8_t lanes[GUD_LANES] = {};
  int32_t last = 0;
  uint16_t count = 0, layout = 0;
  for (uint32_t e = 0; e < entry.laneCount; ++e) {
    uint64_t at = 0;
    if (!FindLaneEntry(words, entry, e, &at)) {
      words.ReportIfBad(kSource);
      return 0;
    }
    const uint16_t w0 = words.W(at);
    // The entries that pass share one lane array and merge state, while count and layout come from
    // the last of them.
    if (IsForDirection(guideRecord.item.head.direction, w0 >> 14) == 0 || LaneCountOf(w0) == 0) continue;
    count = static_cast<uint16_t>(LaneCountOf(w0));
    layout = LayoutOf(w0);
    const uint32_t patterns = words.W(at + 1);
    if (patterns > GUD_LANES) return 0;
    for (uint32_t p = 0; p < patterns; ++p) {
      last = AddLanePattern(guideRecord, words, at, p, lanes, mode, &state, index);
      if (last == 0) break;
    }
  }
  if (words.ReportIfBad(kSource)) {
    std::memset(laneRecord, 0, sizeof *laneRecord);
    return 0;
  }
  if (last != 1) return last;
  laneRecord->laneCount = count;
  laneRecord->layout = layout;
  bool route = false;
  for (uint32_t l = 0; l < GUD_LANES; ++l) {
    // The code table stops at pairs, so a lane with three or more arrows has no code and the whole
    // record is given up.
    if (CountArrowBits(lanes[l]) > 2) {
      std::memset(laneRecord, 0, sizeof *laneRecord);
      return 0;
    }
    laneRecord->lanes[l] = static_cast<uint8_t>(laneRecord->lanes[l] | ArrowCode(lanes[l]));
    if (lanes[l] & GUD_LANE_ROUTE) route = true;
  }
  // Ring mode needs at least one lane on the route; the other modes keep a record without one.
  if (mode == GUD_LANE_MODE_RING && !route) {
    std::memset(laneRecord, 0, sizeof *laneRecord);
    return 0;
  }
  return last;
}

// Answers 1 if the lanes of the route's pattern serve no other exit. Route mask 0xC000 with
// another pattern on 0x4000 shares lane 1 and gives 0; with 0x2000 it gives 1. The out words are
// set as soon as the route's pattern is found, so they count only with answer 1. The first entry
// for the direction that has lanes decides alone.
int32_t GUD_GP_LaneItem::CheckTurnLanes(const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry,
                                        const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint16_t* arrowWord,
                                        uint16_t* laneMask) {
  if (!HasLaneSection(entry)) return 0;
  const GUD_LinkRecord& guide = routeLinks[guideIndex & kRingMask];
  const GUD_LinkRecord& next = GUD_RingNext(routeLinks, guideIndex);
  GUD_RecordWords words(extRecord);
  for (uint32_t e = 0; e < entry.laneCount; ++e) {
    uint64_t at = 0;
    if (!FindLaneEntry(words, entry, e, &at)) break;
    const uint16_t w0 = words.W(at);
    if (IsForDirection(guide.item.head.direction, w0 >> 14) == 0 || LaneCountOf(w0) == 0) continue;
    const uint32_t patterns = words.W(at + 1);
    uint16_t others = 0, routeMask = 0;
    bool found = false;
    for (uint32_t p = 0; p < patterns && p < GUD_LANES; ++p) {
      GUD_LanePatternHeader h;
      uint64_t refs = 0;
      if (!GetPattern(words, at, p, &refs, &h)) break;
      const uint32_t angle = ExitAngle(h);
      if (angle >= 360) continue;
      // The arrow word holds the arrow bit in its low byte and the lane count from bit 8 on: a
      // straight exit with three lanes gives 0x0308. LaneQuery takes it apart again.
      if (!found && PatternOnRoute(guide, next, words, h, refs)) {
        found = true;
        routeMask = h.w[1];
        *arrowWord = static_cast<uint16_t>(AngleToArrowBit((angle + 180) % 360) | (LaneCountOf(w0) << 8));
        *laneMask = routeMask;
        continue;
      }
      others = static_cast<uint16_t>(others | h.w[1]);
    }
    if (words.ReportIfBad(kSource) || !found) return 0;
    return (others & routeMask) != 0 ? 0 : 1;
  }
  words.ReportIfBad(kSource);
  return 0;
}

// ---- branch patterns ---------------------------------------------------------------------------

uint16_t GUD_GP_LaneItem::ClassifyPattern(const GUD_LanePatternHeader* header) {
  // The answers are pre-judgement kinds: 0 none, 4 ignore, while 1 (a shape from 1 to 7) and 2 (no
  // such shape) ask for an entry.
  if (header == nullptr) return 4;
  if (PatternKind(*header) != 1) return 0;
  const uint32_t t = BranchType(*header);
  if (t == 255 || !InKnownTypes(t)) return 4;
  const uint32_t s = BranchShape(*header);
  return s >= 1 && s <= 7 ? 1 : 2;
}

bool GUD_GP_LaneItem::FetchEntry(GUD_ParcelRecordHolder* holder, const GUD_LinkRecord& link, KWI_BlockView* record,
                                 GUD_GP_LinkExtEntry* entry) {
  const uint16_t offset = GUD_ExtEntryOffset(link);
  if (offset == 0 || offset == 0xFFFF) return false;
  GUD_LinkRequest request;
  request.word = GUD_READ_SECOND_KIND;
  request.parcel = link.item.head.parcel;
  request.position = GUD_LinkArrivalPoint(link);
  request.linkWord = GUD_RingWord(link);
  if (holder->Read(request, record) != 0) return false;
  // The block must match the link's own parcel before the offset is applied to it.
  if (MatchRecord(*record, link.item.head.parcel.latWord, link.item.head.parcel.lonWord) != 0) return false;
  DecodeEntry(*record, offset, entry);
  return true;
}

uint16_t GUD_GP_LaneItem::FindRouteBranch(int16_t roadClass, const GUD_LinkRecord& guideRecord,
                                          const GUD_LinkRecord& nextRecord, GUD_LanePatternHeader* patternHeader) {
  (void)roadClass;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView record;
  GUD_GP_LinkExtEntry entry{};
  // Ignore stands unless a pattern on the route is found. The header is written only for a match,
  // so the caller must clear it beforehand.
  uint16_t answer = 4;
  if (FetchEntry(&holder, guideRecord, &record, &entry) && HasLaneSection(entry)) {
    GUD_RecordWords words(record);
    bool done = false;
    for (uint32_t e = 0; e < entry.laneCount && !done; ++e) {
      uint64_t at = 0;
      if (!FindLaneEntry(words, entry, e, &at)) break;
      if (IsForDirection(guideRecord.item.head.direction, words.W(at) >> 14) == 0) continue;
      const uint32_t patterns = words.W(at + 1);
      for (uint32_t p = 0; p < patterns && p < GUD_LANES && !done; ++p) {
        GUD_LanePatternHeader h;
        uint64_t refs = 0;
        if (!GetPattern(words, at, p, &refs, &h)) break;
        if (!PatternOnRoute(guideRecord, nextRecord, words, h, refs)) continue;
        *patternHeader = h;
        answer = ClassifyPattern(&h);
        done = true;
      }
    }
    if (words.ReportIfBad(kSource)) answer = 4;
  }
  holder.Release();
  return answer;
}

void GUD_GP_LaneItem::FillCandidate(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                                    GUD_GuideInfoEntry* candidate) {
  candidate->incomingAngle = crossLinks.incomingAngle;
  candidate->turnAngle = crossLinks.angle[crossLinks.chosen % GUD_BRANCH_MAX];
  GUD_PlaceAtTravelEnd(guideRecord.item, candidate);
  candidate->roadWord = guideRecord.item.head.attrA;
}

// Answers 0 and 4 leave the candidate untouched, so MakeEntryFromPreJudge can go on to
// ClassifyNodeExit with it; 1 and 2 mean that it has been filled.
uint32_t GUD_GP_LaneItem::ClassifyBranch(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& crossLinks,
                                         const GUD_LanePatternHeader* patternHeader, GUD_GuideInfoEntry* candidate) {
  if (patternHeader == nullptr) return 0;
  const GUD_LanePatternHeader& h = *patternHeader;
  const uint32_t t = BranchType(h);
  if (PatternKind(h) != 1) return t == 255 ? 4 : 0;
  uint16_t code = 0;
  if (t <= 1) {
    code = 0x8000;
  } else if (t == 2) {
    code = 0x8001;
  } else if (t <= 5) {
    code = 0x8002;
  } else if (t <= 7) {
    code = 0x8003;
  } else if (t == 8) {
    code = 0x8013;
  } else if (t <= 11) {
    code = 0x8012;
  } else if (t == 12) {
    code = 0x8011;
  } else if ((t >= 32 && t <= 43) || (t >= 48 && t <= 59) || (t >= 64 && t <= 78)) {
    static const uint16_t kThree[3] = {0x8000, 0x8002, 0x8012};
    // These types repeat in threes: 37 gives 5 % 3 = 2 and so 0x8012.
    code = kThree[(t & 15) % 3];
  } else if (t >= 80 && t <= 247) {
    static const uint16_t kSeven[7] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8013, 0x8012, 0x8011};
    // These repeat in sevens from 80 on: 95 gives 15 % 7 = 1 and so 0x8001.
    code = kSeven[(t - 80) % 7];
  } else {
    return 4;
  }
  // A held turn kind of 4/20 or 5/21 survives, but takes its side from the record: held 20 with
  // fresh 2 gives 0x8004, held 5 with fresh 18 gives 0x8015. A fresh 0 replaces it. The held value
  // must be read before turnKind is overwritten below.
  if (t <= 12) {
    const uint16_t held = candidate->turnKind & 0x1F, fresh = code & 0x1F;
    const bool held4 = held == 4 || held == 20, held5 = held == 5 || held == 21;
    if ((held4 || held5) && fresh >= 1 && fresh <= 3) code = held4 ? 0x8004 : 0x8005;
    if ((held4 || held5) && fresh >= 17 && fresh <= 19) code = held4 ? 0x8014 : 0x8015;
  } else {
    candidate->flagByte = static_cast<uint8_t>(t);
  }
  candidate->turnKind = code;
  FillCandidate(guideRecord, crossLinks, candidate);
  // The guide kind of each branch shape 1-7.
  static const uint16_t kShapeKinds[8] = {0, 270, 17, 18, 16, 275, 270, 269};
  const uint32_t s = BranchShape(h);
  if (s >= 1 && s <= 7) {
    candidate->guidePointKind = kShapeKinds[s];
    return 1;
  }
  // Without a shape from 1 to 7, a kind set earlier is kept; an empty one becomes 270 when
  // arriving by highway and 14 otherwise.
  if (candidate->guidePointKind == 0) {
    candidate->guidePointKind = GUD_GP_IsHighway(crossLinks, crossLinks.comeFrom % GUD_BRANCH_MAX) ? 270 : 14;
  }
  return 2;
}

// Compares the chosen exit with each other passable exit when just one of the two is of kind 6.
// The answer is 0 if the chosen one is the kind 6 link or has the smaller absolute angle: chosen
// 10 against a kind 6 link at 40 gives 0, chosen 40 against 10 gives 1. With nothing to compare it
// is 1.
uint32_t GUD_GP_LaneItem::CheckForkExits(const GUD_GP_CrossLinks& c) {
  const uint32_t out = c.chosen % GUD_BRANCH_MAX;
  for (uint32_t l = 0; l < c.count && l < GUD_BRANCH_MAX; ++l) {
    if (l == out || l == c.comeFrom || !GUD_GP_IsPassable(c, l)) continue;
    const bool outSix = GUD_CL_LinkKind(c, out) == 6, otherSix = GUD_CL_LinkKind(c, l) == 6;
    if (outSix == otherSix) continue;
    if (outSix || Abs(c.angle[out]) < Abs(c.angle[l])) return 0;
  }
  return 1;
}

// Repeats the comparison of CheckForkExits and also sets the turn side, 0x8001 or 0x8011. If
// several exits differ in kind, the last one compared decides the side; without one the turn kind
// stays as it was. An answer of 0 can come after turnKind has been written.
uint32_t GUD_GP_LaneItem::ClassifyNodeExit(const GUD_LinkRecord& guideRecord, const GUD_GP_CrossLinks& c,
                                           GUD_GuideInfoEntry* candidate) {
  const uint32_t out = c.chosen % GUD_BRANCH_MAX;
  for (uint32_t l = 0; l < c.count && l < GUD_BRANCH_MAX; ++l) {
    if (l == out || l == c.comeFrom || !GUD_GP_IsPassable(c, l)) continue;
    const bool outSix = GUD_CL_LinkKind(c, out) == 6, otherSix = GUD_CL_LinkKind(c, l) == 6;
    if (outSix == otherSix) continue;
    if (outSix || Abs(c.angle[out]) < Abs(c.angle[l])) return 0;
    candidate->turnKind = static_cast<uint16_t>(0x8000 | (GUD_GP_SideOf(c.angle[out], c.angle[l]) == 2 ? 1 : 17));
  }
  FillCandidate(guideRecord, c, candidate);
  if (!(GUD_GP_IsHighway(c, c.comeFrom % GUD_BRANCH_MAX) || candidate->guidePointKind == 16)) {
    candidate->guidePointKind = 14;
  }
  return 1;
}

uint32_t GUD_GP_LaneItem::CheckLaneFork(int16_t roadClass, const GUD_LinkRecord& guideRecord,
                                        const GUD_GP_CrossLinks& crossLinks) {
  (void)roadClass;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView record;
  GUD_GP_LinkExtEntry entry{};
  uint32_t answer = 0;
  if (FetchEntry(&holder, guideRecord, &record, &entry) && HasLaneSection(entry)) {
    GUD_RecordWords words(record);
    for (uint32_t e = 0; e < entry.laneCount; ++e) {
      uint64_t at = 0;
      if (!FindLaneEntry(words, entry, e, &at)) break;
      const uint16_t w0 = words.W(at);
      if (IsForDirection(guideRecord.item.head.direction, w0 >> 14) == 0) continue;
      // The first entry for the travel direction decides alone; its bit 1 says whether the exits
      // are compared.
      answer = (w0 & 0x2) ? CheckForkExits(crossLinks) : 0;
      break;
    }
    if (words.ReportIfBad(kSource)) answer = 0;
  }
  holder.Release();
  return answer;
}

void GUD_GP_LaneItem::MarkSideLanes(uint32_t mode, const GUD_LinkRecord& guideRecord,
                                    const GUD_GP_CrossLinks& crossLinks, const GUD_SideLaneInput& guidePoint) {
  (void)guideRecord;
  if (GUD_GP_IsHighway(crossLinks, crossLinks.comeFrom % GUD_BRANCH_MAX)) return;
  const GUD_LaneRecord& lanes = *guidePoint.lanes;
  if (mode == GUD_LANE_MODE_RING && guidePoint.ring != nullptr) {
    const GUD_LinkRecord& here = guidePoint.ring[guidePoint.ringIndex & kRingMask];
    for (uint32_t i = 0; i < guidePoint.aheadCount; ++i) {
      const uint32_t ahead = guidePoint.aheadRingIndexes[i];
      // The subtraction is unsigned, so an index behind the guide point wraps to a huge value and
      // is skipped along with those 32 or more records ahead.
      if (ahead - guidePoint.ringIndex >= kAheadRecords) continue;
      if (GUD_LinkIsSameDir(guidePoint.ring[ahead & kRingMask].item, here.item)) return;
    }
  }
  // The codes whose arrow set includes bit 8, straight ahead: that bit alone and its six pairs.
  // Outside ring mode they select the lanes in place of the route flag.
  static const uint8_t kStraightCodes[] = {3, 9, 10, 12, 14, 18, 22};
  uint32_t first = GUD_LANES, n = 0;
  const uint32_t count = lanes.laneCount < GUD_LANES ? lanes.laneCount : GUD_LANES;
  for (uint32_t l = 0; l < count; ++l) {
    bool counted = false;
    if (mode == GUD_LANE_MODE_RING) {
      counted = (lanes.lanes[l] & GUD_LANE_ROUTE) != 0;
    } else {
      for (uint8_t s : kStraightCodes) counted = counted || (lanes.lanes[l] & 0x7F) == s;
    }
    if (!counted) continue;
    if (first == GUD_LANES) first = l;
    ++n;
  }
  if (n == 0) return;
  const int32_t left = (lanes.layout >> 6) & 3, right = (lanes.layout >> 4) & 3;
  // With four lanes, layout 0 and lanes 2 and 3 counted, first is 2, so lanes remain on the left,
  // while 4 - 0 - 2 - 2 leaves none on the right: 0x100 is set. The sum takes the counted lanes as
  // lying side by side, since n is their number and not their span.
  const bool leftSide = static_cast<int32_t>(first) > left;
  const bool rightSide = static_cast<int32_t>(lanes.laneCount) - right - static_cast<int32_t>(first) -
                             static_cast<int32_t>(n) > 0;
  if (leftSide && rightSide) return;
  if (leftSide) *guidePoint.flagWord = static_cast<uint16_t>(*guidePoint.flagWord | 0x100);
  if (rightSide) *guidePoint.flagWord = static_cast<uint16_t>(*guidePoint.flagWord | 0x200);
}

// ---- the search's services ---------------------------------------------------------------------

namespace {
class LanePreJudgeWork : public GUD_GP_PreJudgeWork {};
}  // namespace

std::unique_ptr<GUD_GP_PreJudgeWork> GUD_GP_JudgeServicesImpl::NewPreJudgeWork() {
  return std::make_unique<LanePreJudgeWork>();
}

uint16_t GUD_GP_JudgeServicesImpl::PreJudgeKind(GUD_GP_PreJudgeWork& /*work*/, int16_t /*routeLinkIndex*/,
                                                const GUD_LinkRecord& current, const GUD_LinkRecord& next,
                                                GUD_GP_PreJudgeRecord* out) {
  // LaneQuery works from these copies, so a call here for the same node must come first.
  current_ = current;
  next_ = next;
  GUD_LanePatternHeader h = {};
  const uint16_t kind = lanes_.FindRouteBranch(GUD_RoadClass(current), current, next, &h);
  // The header travels as the pre-judgement's four words and is unpacked in MakeEntryFromPreJudge,
  // so the sizes must agree. It starts zeroed, so a search without a match hands on zeros.
  static_assert(sizeof h == sizeof *out);
  std::memcpy(out, &h, sizeof h);
  return kind;
}

uint8_t GUD_GP_JudgeServicesImpl::PreJudgeCross(GUD_GP_PreJudgeWork& /*work*/, int16_t /*routeLinkIndex*/,
                                                const GUD_LinkRecord& current, const GUD_LinkRecord& /*next*/,
                                                const GUD_BranchTable& table) {
  return static_cast<uint8_t>(lanes_.CheckLaneFork(GUD_RoadClass(current), current, table));
}

void GUD_GP_JudgeServicesImpl::MakeEntryFromPreJudge(GUD_GP_PreJudgeWork& /*work*/, const GUD_LinkRecord& current,
                                                     const GUD_BranchTable& table, const GUD_GP_PreJudgeRecord& record,
                                                     GUD_GuideInfoEntry* out) {
  GUD_LanePatternHeader h;
  std::memcpy(&h, &record, sizeof h);
  const uint32_t r = lanes_.ClassifyBranch(current, table, &h, out);
  // A zeroed header has pattern kind 0, so ClassifyBranch answers 0 and the entry is made from the
  // node's links instead.
  if (r != 1 && r != 2) lanes_.ClassifyNodeExit(current, table, out);
}

void GUD_GP_JudgeServicesImpl::CheckContPoint(uint16_t* previousKind, uint16_t* kind, int32_t distance,
                                              uint32_t previousFlag, uint32_t flag) {
  GUD_GP_CheckContPoint(previousKind, kind, distance, previousFlag, flag);
}

bool GUD_GP_JudgeServicesImpl::HoldTest(uint16_t kindWord, uint32_t metres, uint32_t flag) {
  return GUD_GP_IsContDistance(kindWord, metres, flag) != 0;
}

bool GUD_GP_JudgeServicesImpl::LaneQuery(const GUD_LinkRecord& next, int16_t /*routeLinkIndex*/, uint16_t* /*unused*/,
                                         uint16_t* count, uint16_t* value1, uint16_t* value2) {
  // Keeps the stored pair from answering for another node: the next link must be the one last
  // given to PreJudgeKind.
  if (next.item.head.linkId != next_.item.head.linkId) return false;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView record;
  GUD_GP_LinkExtEntry entry{};
  bool answer = false;
  if (lanes_.FetchEntry(&holder, current_, &record, &entry)) {
    // The pair serves as a tiny ring: index 0 is the guide link, followed by the next link.
    const GUD_LinkRecord pair[2] = {current_, next_};
    uint16_t arrow = 0, mask = 0;
    if (lanes_.CheckTurnLanes(record, entry, pair, 0, &arrow, &mask) == 1) {
      *count = static_cast<uint16_t>((arrow >> 8) & 0xF);
      *value1 = static_cast<uint16_t>(arrow & 0xFF);
      *value2 = mask;
      answer = true;
    }
  }
  holder.Release();
  return answer;
}

// ---- the lane item for guide-point creation and the item makers ---------------------------------

namespace {
class LaneMaker : public GUD_PC_LaneMaker {
 public:
  int32_t MakeLaneInfo(uint8_t laneInfo[20], const GUD_LinkRecord& link, const KWI_BlockView& extRecord,
                       const GUD_GP_LinkExtEntry& entry, uint32_t mode, uint32_t index) override {
    GUD_LaneRecord record;
    const int32_t r = lanes_.MakeLaneInfo(&record, link, extRecord, entry, mode, index);
    static_assert(sizeof record == 20);
    // Copied for any result, so after a 0 no earlier lanes stay in laneInfo.
    std::memcpy(laneInfo, &record, sizeof record);
    return r;
  }
  // The coming guide points are not given here: none is compared.
  void MarkSideLanes(uint32_t mode, const GUD_LinkRecord& link, const GUD_BranchTable& cross,
                     GUD_AdviserEntry* record, uint32_t index) override {
    GUD_LaneRecord lanes;
    std::memcpy(&lanes, record->laneInfo, sizeof lanes);
    const GUD_SideLaneInput in = {&record->flags, &lanes, nullptr, index, nullptr, 0};
    lanes_.MarkSideLanes(mode, link, cross, in);
  }
  int32_t CheckTurnLanes(const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry,
                         const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint16_t* arrowWord,
                         uint16_t* laneMask) override {
    return lanes_.CheckTurnLanes(extRecord, entry, routeLinks, guideIndex, arrowWord, laneMask);
  }

 private:
  GUD_GP_LaneItem lanes_;
};
}  // namespace

// Fills only the hooks that are still empty, so a module that installed its own first keeps it.
// The objects are static because the services hook holds just a bare pointer, which must stay
// valid after this call returns.
void GUD_InstallJudgement() {
  static LaneMaker laneMaker;
  if (GUD_PC_GetLaneMaker() == nullptr) GUD_PC_SetLaneMaker(&laneMaker);
  if (!GUD_HasJudgeWorkReset()) {
    // The live judge is looked up at the time of the reset, since none may exist then.
    GUD_SetJudgeWorkReset([] {
      if (GUD_GP_Judge* judge = GUD_LiveJudge()) judge->Init(nullptr);
    });
  }
  static GUD_GP_JudgeServicesImpl services;
  if (GUD_GetJudgeServices() == nullptr) GUD_SetJudgeServices(&services);
  if (!GUD_HasJudgeMaker()) {
    GUD_SetJudgeMaker([]() -> std::unique_ptr<GUD_GP_GuidePointJudge> { return std::make_unique<GUD_GP_Judge>(); });
  }
}
