/*
 * Connects two neighbouring route points over the road network and stores the connections as
 * search ends. Run first tries the case where both ends lie on one link record and writes that
 * section by hand. Otherwise RunFull builds both candidate lists, sets the step up and runs the
 * search engine forward, then backward with the list roles swapped unless the forward run settled
 * the section. Init must come before Run, since the runs share the step, the work block and the
 * two result views. The free functions at the end read map parcels: PATH_ComputeEndDistances
 * starts from the link addresses of the stored ends, and PATH_LinkRangeMetres follows a road
 * across parcel edges.
 */
#include "routeplan/path_parcel_section.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/path_map_parcels.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_route_link_flags.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/rt_near_link.h"
#include "routeplan/rt_parcel_cross.h"
#include "routesearch/path_section_result.h"


PATH_NetParcelFinder* PATH_ParcelFinder = nullptr;

namespace {
// Direction bit of a route link entry; CompareFootLengths returns it in the same form, so it can
// be merged into the entry unchanged.
constexpr uint16_t kBackward = 0x80;
constexpr uint32_t kLinkAddressBits = 0x1FFFFFF;
// Stands for a length that could not be found, so that 0 stays a valid length.
constexpr uint32_t kUnknownMetres = 0xFFFFFFFFu;

// Bits 11 to 13 of the candidate word, so 0 to 7: a word of 0x1800 gives 3.
uint16_t CandIndex(const PATH_LinkCandidate& c) { return (c.candidateWord >> 11) & 7; }

PATH_Coord CoordOf(uint16_t point) {
  GEO_Pair p;
  PATH_RoutePoint_GetCoord(&p, point);
  PATH_Coord c;
  c.x = p.longitude;
  c.y = p.latitude;
  return c;
}

// A failed distance computation gives 0, so the result cannot tell a failure from two ends at one
// place.
uint32_t Straight(const PATH_Coord& a, const PATH_Coord& b) {
  uint32_t d = 0;
  if (GEO_Distance(GEO_Pair{a.x, a.y}, GEO_Pair{b.x, b.y}, &d) != 0) return 0;
  return d;
}
}  // namespace

// Starts from fresh parameters so that nothing of the previous section's condition survives. The
// low four bits of c choose the preset, the higher bits the switches and the mode.
void PATH_CostParam_SetFromPoint(PATH_CostParam* cost, uint16_t c, const PATH_SearchRequest& request) {
  *cost = PATH_CostParam();
  if ((c & 0xF) == 3) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&request);
    // The level is stored one lower than it is used, so a zeroed request tail gives level 1.
    cost->SetPresetLevel(PATH_Le16(raw + PATH_REQUEST_PRESET_WORD), PATH_Le16(raw + PATH_REQUEST_LEVEL_WORD) + 1);
  } else {
    cost->SetPreset(c & 0xF);
  }
  // The switches are on unless their condition bit asks for them to be off.
  cost->SetSwitchA((c & 0x2000) != 0 ? 0 : 1);
  cost->SetSwitchB((c & 0x8000) != 0 ? 0 : 1);
  // Bit 0x800 wins over 0x400: 0xC00 and 0x800 both give mode 2, 0x400 alone gives 0, and neither
  // bit gives 1.
  cost->SetMode((c & 0x800) != 0 ? 2 : (c & 0x400) != 0 ? 0 : 1);
}

PATH_ParcelSection::~PATH_ParcelSection() {
  // The network search that follows reads the step's cost parameters: it must not find them here,
  // in memory the work heap hands out again (as the search memory itself).
  if (step_ != nullptr && step_->ends.costParam == &cost_) step_->ends.costParam = outerCost_;
  ReleaseWorkBlock();
}

// Keeps the heap, the step and both views as plain pointers. The step must outlive this object,
// because the destructor may still write to it.
int32_t PATH_ParcelSection::Init(PATH_HeapRef* heap, PATH_SearchStep* step, PATH_ResultBuffer* forward,
                                 PATH_ResultBuffer* backward) {
  // An earlier block has to go back to the heap it came from, so this comes before heap_ is
  // replaced.
  ReleaseWorkBlock();
  heap_ = heap;
  step_ = step;
  views_[0] = forward;
  views_[1] = backward;
  void* block = nullptr;
  if (heap == nullptr || heap->Alloc(&block, PATH_PARCEL_WORK_SIZE) != 1) return PATH_ERR_WORK_HEAP;
  block_ = static_cast<uint8_t*>(block);
  return 0;
}

// Clearing block_ makes a second call do nothing, which the destructor needs when the block was
// given back before.
void PATH_ParcelSection::ReleaseWorkBlock() {
  if (block_ != nullptr && heap_ != nullptr) heap_->Free(block_);
  block_ = nullptr;
}

// Takes the first match in the order of the start point's candidates. Without a match *start and
// *goal stay as they were.
bool PATH_ParcelSection::FindSharedLink(uint16_t section, uint16_t* start, uint16_t* goal) const {
  const PATH_PointLinkSet* a = PATH_RoutePoint_GetRecord356(section);
  const PATH_PointLinkSet* b = PATH_RoutePoint_GetRecord356(section + 1u);
  for (uint16_t i = 0; i < a->count && i < PATH_POINT_LINKS; ++i)
    for (uint16_t j = 0; j < b->count && j < PATH_POINT_LINKS; ++j)
      // The map data gives each piece of a link that crosses a parcel edge the link's id: only two
      // feet in one parcel lie on one record, whose foot lengths measure the same piece.
      if (std::memcmp(a->links[i].linkId, b->links[j].linkId, sizeof a->links[i].linkId) == 0 &&
          a->links[i].parcelCode[0] == b->links[j].parcelCode[0] &&
          a->links[i].parcelCode[1] == b->links[j].parcelCode[1]) {
        *start = i;
        *goal = j;
        return true;
      }
  return false;
}

// Subtracts the two decoded foot lengths. A start foot at 120 and a goal foot at 80 give length 40
// and kBackward; with the values exchanged the length is again 40 and the result 0. Equal feet
// also give 0, so the caller has to look at the length to tell no movement from forward movement.
uint16_t PATH_ParcelSection::CompareFootLengths(const PATH_LinkCandidate& a, const PATH_LinkCandidate& b,
                                                uint32_t* length) {
  uint32_t la = KWI_DecodeScaled16(a.lengthToFoot), lb = KWI_DecodeScaled16(b.lengthToFoot);
  if (la == lb) {
    *length = 0;
    return 0;
  }
  *length = la > lb ? la - lb : lb - la;
  return la > lb ? kBackward : 0;
}

bool PATH_ParcelSection::MakeSameLinkEntry(const PATH_LinkCandidate& a, uint16_t direction, uint32_t length,
                                           uint8_t entry[18]) {
  uint16_t code = 0;
  // Bit 15 of the encoded length must be free, because the next step uses it for the candidate's
  // 0x400 flag. A length whose code needs that bit is refused.
  if (!KWI_EncodeScaled16(length, &code) || (code & 0x8000) != 0) return false;
  if ((a.candidateWord & 0x400) != 0) code |= 0x8000;
  uint16_t roadClass = a.linkWord & 0xF, level = (a.linkWord >> 4) & 0xF;
  PATH_PutLe16(entry, a.linkId[0]);
  PATH_PutLe16(entry + 2, a.linkId[1]);
  PATH_PutLe16(entry + 4, a.linkId[2]);
  // Class 2, level 1 and backward give 0x8000 + 0x100 + 0x80 + 2 = 0x8182.
  PATH_PutLe16(entry + 6, static_cast<uint16_t>(roadClass | direction | (level << 8) | 0x8000));
  PATH_PutLe16(entry + 8, code);
  // A class 2 reference is stored shifted by four, at most 1023, which gives 0x3FF0. The value
  // 0xFFF0 therefore cannot be mistaken for a reference.
  uint16_t third = roadClass == 2 && a.shapeRef < 1024 ? static_cast<uint16_t>(a.shapeRef << 4) : 0xFFF0;
  PATH_PutLe16(entry + 10, third);
  uint16_t kind = (a.linkWord >> 8) & 7;
  // A clear 0x800 bit moves the kind up by eight: link word 0x300 gives 11, while 0xB00 gives 3.
  if ((a.linkWord & 0x800) == 0) kind += 8;
  PATH_PutLe16(entry + 12, kind);
  PATH_PutLe16(entry + 14, a.footX);
  PATH_PutLe16(entry + 16, a.footY);
  return true;
}

// Builds the one-link section in the forward view without the engine: one link, one parcel and one
// mark. An error return comes before the pending counts are set, so no section is closed then.
int32_t PATH_ParcelSection::SearchSameLinkSection(uint16_t section, uint16_t start, uint16_t goal, uint16_t* count) {
  PATH_ResultBuffer* view = views_[0];
  view->Clear();
  uint16_t left = 0;
  uint8_t* link = view->NextLinkSlot(&left);
  if (link == nullptr) return PATH_ERR_NO_LINK_ENTRY;
  uint8_t* parcel = view->NextParcelSlot(&left);
  if (parcel == nullptr) return PATH_ERR_NO_POINT_ENTRY;
  uint8_t* mark = view->NextLinkMark();
  if (mark == nullptr) return PATH_ERR_NO_LINK_MARK;
  const PATH_LinkCandidate& a = PATH_RoutePoint_GetRecord356(section)->links[start];
  const PATH_LinkCandidate& b = PATH_RoutePoint_GetRecord356(section + 1u)->links[goal];
  uint32_t length = 0;
  uint16_t direction = CompareFootLengths(a, b, &length);
  // Bit 0x1000 of the link word rules out the backward direction and 0x2000 the forward one. With
  // equal feet nothing is travelled, so neither bit matters.
  if (length > 0 && ((direction == kBackward && (a.linkWord & 0x1000) != 0) ||
                     (direction == 0 && (a.linkWord & 0x2000) != 0)))
    return PATH_ERR_SAME_LINK_AGAINST;
  if (!MakeSameLinkEntry(a, direction, length, link)) return PATH_ERR_SAME_LINK_AGAINST;
  PATH_PutLe32(parcel, a.parcelCode[0]);
  PATH_PutLe32(parcel + 4, a.parcelCode[1]);
  const uint8_t untouched[4] = {0xFF, 0xFF, 0, 0};
  std::memcpy(mark, untouched, 4);
  view->SetPendingLinks(1);
  view->SetPendingParcels(1);
  view->SetStartCandidate(start);
  view->SetGoalCandidate(goal);
  // The pending counts and candidate indices belong to the section being closed and must be set
  // before this call. The kinds that follow address the closed section by its index, 0 because the
  // view was cleared.
  view->CloseSection();
  view->SetStartKind(0, CandIndex(a));
  view->SetGoalKind(0, CandIndex(b));
  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(section);
  s->endState = PATH_END_STATE_SETTLED;
  // The same slot StoreResults uses for a settled section, so readers find both cases in one
  // place.
  s->results[1] = {static_cast<uint16_t>(view->GetSectionCount()), 1};
  settled_ = 1;
  *count = static_cast<uint16_t>(view->GetSectionCount());
  return 0;
}

// Distance between the request point and the position the candidate was made for, found by the
// candidate's index. It is 0 for a candidate with bit 0x400, for a point or index out of range and
// for a failed computation.
uint32_t PATH_ParcelSection::RequestOffset(uint16_t point, const PATH_LinkCandidate& c) const {
  if ((c.candidateWord & 0x400) != 0 || point >= request_.GetPointCount() || point >= PATH_MAX_ROUTE_POINTS) return 0;
  const PATH_RequestPoint& p = request_.points[point];
  uint16_t k = CandIndex(c);
  if (k >= p.GetPositionCount() || k >= PATH_POINT_POSITIONS) return 0;
  uint32_t d = 0;
  return GEO_Distance(p.GetCoordinate(), p.positions[k].GetCoordinate(), &d) == 0 ? d : 0;
}

// A candidate that already has one of the four top side bits keeps them and gets just bit 0 added.
// The side from the end flags is a fallback for a candidate without them.
void PATH_ParcelSection::MarkChosen(PATH_LinkCandidate* c, uint16_t endFlags) {
  c->sideWord |= 1;
  if ((c->sideWord & 0xF000) == 0) c->sideWord |= (endFlags & 0x8000) != 0 ? 0x800 : 0x400;
}

// The same side bit turns into opposite link bits for the two roles: 0x1000 sets 0x8000 on a start
// and 0x4000 on a goal, and 0x2000 the reverse. When both side bits are set, 0x1000 decides.
void PATH_ParcelSection::MarkDirection(PATH_LinkCandidate* c, bool asGoal) {
  if ((c->sideWord & 0x1000) != 0) c->linkWord |= asGoal ? 0x4000 : 0x8000;
  else if ((c->sideWord & 0x2000) != 0) c->linkWord |= asGoal ? 0x8000 : 0x4000;
}

// Filters the point's candidates by its end flags. Flag 0x2000 keeps the first chosen candidate
// alone, 0x4000 drops the chosen ones, and neither flag keeps them all. An empty result is an
// error, so the engine is not started without candidates at an end.
int32_t PATH_ParcelSection::BuildEndList(uint16_t point, PATH_ParcelEndList* list) const {
  *list = PATH_ParcelEndList();
  list->point = point;
  list->coordinate = CoordOf(point);
  const PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(point);
  uint16_t n = set->count > PATH_POINT_LINKS ? PATH_POINT_LINKS : set->count;
  if (n == 0) return PATH_ERR_NO_CANDIDATE;
  const PATH_PointEndFlags& f = *PATH_RoutePoint_GetEndFlags(point);
  for (uint16_t i = 0; i < n; ++i) {
    const PATH_LinkCandidate& c = set->links[i];
    bool chosen = CandIndex(c) == f.candIndex;
    if ((f.flags & 0x2000) != 0 && !chosen) continue;
    if ((f.flags & 0x4000) != 0 && chosen) continue;
    PATH_LinkCandidate& out = list->links[list->count];
    // The list holds copies, so the marks set on them do not reach the point's own record.
    out = c;
    if (chosen) MarkChosen(&out, f.flags);
    // Offsets run parallel to the links, so they are indexed by the number kept and not by i.
    list->offsets[list->count] = RequestOffset(point, out);
    ++list->count;
    if ((f.flags & 0x2000) != 0) break;
  }
  return list->count == 0 ? PATH_ERR_NO_CANDIDATE : 0;
}

// Mode 0 starts from the vehicle. It needs the first section, no start-specify bit in the request
// and a vehicle value other than 0xFFFF; anything else is mode 1. Reads request_ and vehicle_,
// which RunFull must have filled before.
uint16_t PATH_ParcelSection::StartMode(uint16_t section) const {
  if (section != 0 || (request_.GetRequestWord() & PATH_START_SPECIFY_MASK) != 0) return 1;
  return vehicle_.valueG == 0xFFFF ? 1 : 0;
}

// When the backward run fails, *count still holds the forward run's number, so the return code has
// to be checked before the count is used.
int32_t PATH_ParcelSection::Run(uint16_t section, const PATH_SearchInput& input, uint16_t* count) {
  *count = 0;
  settled_ = 0;
  // The section's goal is point section + 1, which must still be inside the point table.
  if (section + 1u >= PATH_MAX_ROUTE_POINTS) return PATH_ERR_NO_CANDIDATE;
  uint16_t a = 0, b = 0;
  if (FindSharedLink(section, &a, &b)) return SearchSameLinkSection(section, a, b, count);
  return RunFull(section, input, count);
}

int32_t PATH_ParcelSection::RunFull(uint16_t section, const PATH_SearchInput& input, uint16_t* count) {
  // The copies of the request and the vehicle come first, because RequestOffset and StartMode read
  // them instead of the input.
  std::memcpy(&request_, &input.request, sizeof request_);
  vehicle_.Assign(input.vehicle);
  int32_t code = BuildEndList(section, &lists_[0]);
  if (code != 0) return code;
  code = BuildEndList(section + 1u, &lists_[1]);
  if (code != 0) return code;
  straight_ = Straight(lists_[0].coordinate, lists_[1].coordinate);
  uint16_t condition = request_.GetCondition(section);
  PATH_CostParam_SetFromPoint(&cost_, condition, request_);
  // After an earlier section the step may still point at cost_. Saving that pointer would lose the
  // outer one, and the destructor would then put back a pointer into this object.
  if (step_->ends.costParam != &cost_) outerCost_ = step_->ends.costParam;
  step_->ends.costParam = &cost_;
  step_->planning.sectionDistance = straight_;
  uint8_t intl[PATH_INTL_RECORD_SIZE];
  PATH_IntlCopy(intl);
  step_->planning.rerouteRecord[0] = PATH_Le32(intl);
  step_->planning.rerouteRecord[1] = PATH_Le32(intl + 4);
  // A missing engine is passed over here; RunEngine reports it as PATH_ERR_CONTROL.
  if (PATH_SearchEngine != nullptr) PATH_SearchEngine->SetParcelCondition(step_, condition);
  code = RunForward(section, count);
  if (code != 0) return code;
  // StoreResults sets this state when the engine settled the section, and a backward run has
  // nothing to add then.
  if (PATH_RoutePoint_GetRecord(section)->endState == PATH_END_STATE_SETTLED) return 0;
  return RunBackward(section, count);
}

int32_t PATH_ParcelSection::RunForward(uint16_t section, uint16_t* count) {
  bool vehicleStart = StartMode(section) != 1;
  if (vehicleStart) PATH_CollectRouteAhead(step_, straight_);
  int32_t code = RunEngine(section, StartMode(section));
  // The route ahead is lent for this one run. It is taken off the step before the code is checked,
  // so a failed run does not leave it behind either.
  if (vehicleStart) {
    step_->planning.routeAhead = nullptr;
    step_->planning.routeAheadSize = 0;
  }
  if (code != 0) return code;
  *count = static_cast<uint16_t>(views_[0]->GetSectionCount());
  return 0;
}

int32_t PATH_ParcelSection::RunBackward(uint16_t section, uint16_t* count) {
  // The same condition as start mode 0. The vehicle's side is marked on the section's start list,
  // which is the goal list of the backward run.
  if (section == 0 && (request_.GetRequestWord() & PATH_START_SPECIFY_MASK) == 0 && vehicle_.valueG != 0xFFFF) {
    uint16_t side = vehicle_.valueB != 0 ? 0x80 : 0x40;
    for (uint16_t i = 0; i < lists_[0].count; ++i) lists_[0].links[i].sideWord |= side;
  }
  int32_t code = RunEngine(section, 2);
  if (code != 0) return code;
  *count = static_cast<uint16_t>(views_[1]->GetSectionCount());
  return 0;
}

// Runs the engine once in the given mode: 0 and 1 search from the section's start, 2 from its goal
// with the lists exchanged. The request, the settings and the result view reach the engine through
// the step's planning data.
int32_t PATH_ParcelSection::RunEngine(uint16_t section, uint16_t mode) {
  PATH_SearchEngineIf* engine = PATH_SearchEngine;
  if (engine == nullptr) return PATH_ERR_CONTROL;
  bool reverse = mode == 2;
  // The lists are marked for this run only: the other run gives the ends the other roles.
  PATH_ParcelEndList start = lists_[reverse ? 1 : 0], goal = lists_[reverse ? 0 : 1];
  for (uint16_t i = 0; i < start.count; ++i) MarkDirection(&start.links[i], false);
  for (uint16_t i = 0; i < goal.count; ++i) MarkDirection(&goal.links[i], true);
  parcelRequest_ = PATH_ParcelRequest();
  parcelRequest_.flags = step_->setting.noTime != 0 ? 0x2 : 0;
  parcelRequest_.searchType = static_cast<int16_t>(mode);
  parcelRequest_.startCount = static_cast<int16_t>(start.count);
  parcelRequest_.startList = start.links;
  parcelRequest_.goalCount = static_cast<int16_t>(goal.count);
  parcelRequest_.goalList = goal.links;
  // Comes after both lists are in the request, since the parcels are taken from the end candidates
  // there.
  PATH_ListCandidateParcels(PATH_ParcelFinder, &parcelRequest_);
  parcelRequest_.workMemory = block_;
  // Once the work block has been released the engine gets a null block with size 0, never a stale
  // size.
  parcelRequest_.workMemorySize = block_ != nullptr ? PATH_PARCEL_WORK_SIZE : 0;
  parcelSettings_ = PATH_ParcelSettings();
  parcelSettings_.startEnd = start.coordinate;
  parcelSettings_.otherEnd = goal.coordinate;
  parcelSettings_.sectionDistance = straight_;
  PATH_StepPlanning& p = step_->planning;
  p.parcelRequest = &parcelRequest_;
  p.parcelSettings = &parcelSettings_;
  p.resultView = views_[reverse ? 1 : 0];
  std::memcpy(p.candidateOffsets[0], start.offsets, sizeof start.offsets);
  std::memcpy(p.candidateOffsets[1], goal.offsets, sizeof goal.offsets);
  p.parcelSettled = 0;
  uint32_t words[2] = {0, 0};
  int32_t code = engine->RunParcelSearch(step_, words);
  // A repeat request is honoured once, with flag 0x1 telling the engine so. The settled mark is
  // cleared again so that nothing from the first attempt counts. A second repeat code is returned
  // as an error.
  if (code == PATH_ENGINE_REPEAT) {
    parcelRequest_.flags |= 0x1;
    p.parcelSettled = 0;
    code = engine->RunParcelSearch(step_, words);
  }
  // The request points at the two lists in this stack frame, so the step must not keep it after
  // the return.
  p.parcelRequest = nullptr;
  p.parcelSettings = nullptr;
  if (code == 0) return StoreResults(section, mode, start, goal);
  if (code == PATH_ENGINE_SAME_LINK) return code;
  // Records which run failed: 1 for backward, 0 for forward. The same-link code returns above
  // without touching it.
  step_->planningFlag = reverse ? 1 : 0;
  return code;
}

// A forward result goes to side 0 of the section's start point, an unsettled backward result to
// side 1 of its goal point. A settled result always belongs to the start point. The candidate
// indices in the view count in the lists as the engine saw them, so those lists are passed in and
// not lists_.
int32_t PATH_ParcelSection::StoreResults(uint16_t section, uint16_t mode, const PATH_ParcelEndList& engineStart,
                                         const PATH_ParcelEndList& engineGoal) {
  bool reverse = mode == 2;
  PATH_ResultBuffer* view = views_[reverse ? 1 : 0];
  uint32_t n = view->GetSectionCount();
  // Each side of a point has room for this many ends; a larger number is refused before anything
  // is written.
  if (n > PATH_POINT_ENDS_PER_SIDE) return PATH_ERR_TOO_MANY_RESULTS;
  settled_ = step_->planning.parcelSettled == 1 ? 1 : 0;
  uint16_t point = section, side = 0;
  if (reverse && settled_ == 0) {
    point = static_cast<uint16_t>(section + 1);
    side = 1;
  }
  if (reverse && settled_ != 0) {
    // A settled section is read from the forward view, whichever run found it.
    views_[0]->CopyFrom(*views_[1]);
    view = views_[0];
  }
  for (uint32_t k = 0; k < n; ++k) {
    int i = static_cast<int>(k);
    uint16_t s = 0, g = 0;
    view->GetStartCandidate(i, &s);
    view->GetGoalCandidate(i, &g);
    // An index beyond the list gets kind 0 instead of reading past the candidates.
    view->SetStartKind(i, s < engineStart.count ? CandIndex(engineStart.links[s]) : 0);
    view->SetGoalKind(i, g < engineGoal.count ? CandIndex(engineGoal.links[g]) : 0);
  }
  PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(point);
  if (settled_ != 0) state->endState = PATH_END_STATE_SETTLED;
  state->results[1 + side] = {static_cast<uint16_t>(n), settled_};
  // A settled section needs no further search, so no search ends are stored for it.
  if (settled_ != 0) return 0;
  PATH_SearchEnd* ends = PATH_RoutePoint_SearchEndAt(side, point);
  for (uint32_t k = 0; k < n; ++k) {
    PATH_AccessEndRecord record;
    uint8_t word[4] = {};
    view->GetEndRecord(static_cast<int>(k), &record);
    view->GetRouteWord(static_cast<int>(k), word);
    std::memcpy(&ends[k], record.bytes, sizeof record.bytes);
    // Set after the record is copied, so the copy cannot overwrite it. The mask keeps the low 25
    // bits: a word of 0x0A000123 gives address 0x123.
    ends[k].candidate.linkAddress = PATH_Le32(word) & kLinkAddressBits;
  }
  state->ends[1 + side].count = static_cast<uint16_t>(n);
  // Entry 0 holds the sum of both sides, so it must be renewed whenever one side changes.
  state->ends[0].count = static_cast<uint16_t>(state->ends[1].count + state->ends[2].count);
  return 0;
}

namespace {
constexpr uint32_t kEndCacheSize = 16;
constexpr uint8_t kNodePoint = 0x20;

// The parcel records of the ends, read once each while the distances are computed.
class LinkRecordCache {
 public:
  // The cache owns its accessors. Entries not in use hold null, so deleting over the whole array
  // is fine.
  ~LinkRecordCache() {
    for (Entry& e : entries_) delete e.accessor;
  }
  // The parcel of the candidate; false for a 17th distinct parcel or a failed read.
  bool Get(const PATH_LinkCandidate& c, KWI_BlockView* parcel) {
    // The level and the network attribute are part of the key, since the same parcel code can be
    // asked for with different ones.
    uint16_t level = (c.linkWord >> 4) & 0xF;
    for (uint32_t i = 0; i < used_; ++i) {
      const Entry& e = entries_[i];
      if (e.code[0] == c.parcelCode[0] && e.code[1] == c.parcelCode[1] && e.attribute == c.netAttribute &&
          e.level == level) {
        *parcel = e.parcel;
        return true;
      }
    }
    // A full cache refuses new parcels and evicts none.
    if (used_ == kEndCacheSize) return false;
    Entry& e = entries_[used_];
    e.accessor = new (std::nothrow) KWI_ParcelAccessor(254);
    if (e.accessor == nullptr || PATH_ReadCandidateParcel(c, e.accessor, &e.parcel) != 0) {
      // Resetting the entry leaves the slot free for the next parcel and keeps the destructor from
      // deleting the accessor twice.
      delete e.accessor;
      e = Entry();
      return false;
    }
    e.code[0] = c.parcelCode[0];
    e.code[1] = c.parcelCode[1];
    e.attribute = c.netAttribute;
    e.level = level;
    ++used_;
    *parcel = e.parcel;
    return true;
  }

 private:
  struct Entry {
    uint32_t code[2] = {};
    uint16_t attribute = 0;
    uint16_t level = 0;
    KWI_ParcelAccessor* accessor = nullptr;
    KWI_BlockView parcel;
  };
  Entry entries_[kEndCacheSize];
  uint32_t used_ = 0;
};

// The shape of one link record as the walks read it: per point its entry and run.
struct LinkShape {
  KWI_BlockView section;
  RT_LinkRecord record;
  float scale[2] = {0, 0};
  KWI_ParcelCode code;  // of the parcel record that holds it
  uint16_t selector = 0;

  bool Point(uint32_t k, RT_PointEntry* entry, uint16_t* run) const {
    uint16_t words[RT_NODE_WORDS];
    if (!record.Entry(k, entry) || !rtUnpackNodeData(section, *entry, words)) return false;
    *run = words[RT_NODE_N0];
    return true;
  }
  // The extra length stored at an end point: its trailing node word, present with bit 29 of its
  // reference.
  bool ExtraLength(const RT_PointEntry& entry, uint32_t* metres) const {
    uint16_t words[RT_NODE_WORDS];
    // Bit 29 alone is not enough: the entry's flag 0x40 must be set as well.
    if ((entry.ref & 0x20000000u) == 0 || (entry.flags & 0x40) == 0 || !rtUnpackNodeData(section, entry, words))
      return false;
    *metres = words[RT_NODE_O0];
    return true;
  }
};

// Metres from point `from` to the first node point (or the end point with its extra length) in
// direction step (+1 or -1); 0xFFFFFFFF when the walk leaves the shape or ends without a length.
uint32_t WalkShape(const LinkShape& shape, int32_t from, int32_t step) {
  // Adds segment lengths until a node point. From point 2 upward, segments of 30 and 45 metres
  // before a node at point 4 give 75. If point 4 is instead the last point, no node, with an extra
  // length of 12, the result is 87. Starting on a node gives 0, and a start outside the shape
  // gives the unknown value.
  int32_t points = static_cast<int32_t>(shape.record.PointCount());
  float sum = 0.0f;
  for (int32_t k = from; k >= 0 && k < points; k += step) {
    RT_PointEntry entry;
    uint16_t run = 0;
    if (!shape.Point(static_cast<uint32_t>(k), &entry, &run)) return kUnknownMetres;
    if ((entry.flags & kNodePoint) != 0) return static_cast<uint32_t>(sum);
    bool end = step > 0 ? k == points - 1 : k == 0;
    if (end) {
      uint32_t extra = 0;
      if (!shape.ExtraLength(entry, &extra)) return kUnknownMetres;
      return static_cast<uint32_t>(sum) + extra;
    }
    RT_PointEntry next;
    uint16_t nextRun = 0;
    if (!shape.Point(static_cast<uint32_t>(k + step), &next, &nextRun)) return kUnknownMetres;
    // The runs are passed in the shape's own order, lower point first, in both directions of the
    // walk.
    uint16_t a = step > 0 ? run : nextRun, b = step > 0 ? nextRun : run;
    sum += rtShapeLength(shape.scale[0], shape.scale[1], shape.section, a, b);
  }
  return kUnknownMetres;
}

// Pieces of one network link followed at most: a link crosses few parcel edges.
constexpr int kMaxPieces = 64;

// The piece of the same road across the parcel edge that a piece's end point leads to, its parcel's
// record read into held; false when it cannot be read.
bool CrossToPiece(KWI_ParcelAccessorBase* accessor, const LinkShape& from, const RT_PointEntry& end,
                  KWI_BlockView* held, LinkShape* to) {
  // Turns the end point into a link reference seen from its own parcel and lets the map data
  // resolve it on the other side. On false, held is unchanged but to may be partly filled, so it
  // must not be used.
  uint16_t words[RT_NODE_WORDS];
  RT_LinkRef ref;
  ref.ref = end.ref;
  ref.target.parcel = from.code;
  ref.target.selector = from.selector;
  if (!rtUnpackNodeData(from.section, end, words) || !rtRunStartPoint(from.section, words[RT_NODE_N0], &ref.target.point))
    return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint16_t boundary = 0;
    KWI_BlockView parcel;
    AL_Status s = rtConnectLinkRef(accessor, ref, &parcel, &boundary);
    if (s == 0 && rtLinkSection(parcel, &to->section))
      s = rtFindLinkRecord(to->section, rtPosBlock(ref.ref), rtPosRecord(ref.ref), &to->record);
    if (s == 0) {
      *held = parcel;
      KWI_GetScaledPair(to->scale, parcel);
      to->code = rtParcelCodeOf(parcel);
      to->selector = rtParcelSelectorOf(parcel);
      return true;
    }
    // A point on a sub-parcel corner may lie in the sub-parcel on its other side.
    if (!(boundary == 1 && s == RT_ERR_EMPTY_BLOCK && rtRetryCornerPoint(&ref))) return false;
  }
  return false;
}
}  // namespace

uint32_t PATH_LinkRangeMetres(const PATH_LinkCandidate& c, uint32_t first, uint16_t count, bool otherPieces) {
  if (count == 0 || ((c.linkWord >> 4) & 0xF) != 0) return kUnknownMetres;
  // Computed in 64 bits so that a range near the top of the id space does not wrap.
  const uint64_t end = uint64_t{first} + count;
  // Starts inverted: with nothing measured lo stays at the end and hi at the start, and the final
  // test fails.
  uint64_t lo = end, hi = first;  // the ids measured
  float metres = 0.0f;
  // Down the road from the candidate's piece, then up from it. A segment cut by a parcel edge lies
  // in both pieces beside it, each holding its own part.
  for (int way = -1; way <= 1; way += 2) {
    // Each direction begins again at the candidate's own piece, because the walk before may have
    // moved on to other parcels.
    KWI_ParcelAccessor accessor;
    KWI_BlockView held;
    LinkShape shape;
    if (PATH_ReadCandidateParcel(c, &accessor, &held) != 0 || !rtLinkSection(held, &shape.section) ||
        rtFindLinkRecord(shape.section, rtPosBlock(c.linkAddress), rtPosRecord(c.linkAddress), &shape.record) != 0)
      return kUnknownMetres;
    KWI_GetScaledPair(shape.scale, held);
    shape.code = rtParcelCodeOf(held);
    shape.selector = rtParcelSelectorOf(held);
    for (int piece = 0;; ++piece) {
      const uint32_t n = shape.record.PointCount();
      if (!shape.record.HasIds() || n < 2 || piece == kMaxPieces) return kUnknownMetres;
      // A piece with n points has n - 1 segments: first id 100 and 4 points give ids 100 to 102.
      const uint64_t firstId = shape.record.FirstId(), lastId = firstId + n - 2;  // its segments' ids
      // The candidate's own piece is measured on the way down alone, or it would count twice. Take
      // range 10 to 14, an own piece of 8 to 12 and a next piece of 13 to 16: the way down
      // measures 10 to 12, the way up crosses the edge and adds 13 and 14.
      if (piece > 0 || (way < 0 && !otherPieces)) {
        for (uint32_t j = 0; j + 1 < n; ++j) {
          const uint64_t id = firstId + j;
          if (id < first || id >= end) continue;
          RT_PointEntry a, b;
          uint16_t runA = 0, runB = 0;
          if (!shape.Point(j, &a, &runA) || !shape.Point(j + 1, &b, &runB)) return kUnknownMetres;
          metres += rtShapeLength(shape.scale[0], shape.scale[1], shape.section, runA, runB);
          lo = std::min(lo, id);
          hi = std::max(hi, id + 1);
        }
      }
      // On across the edge while the range holds this piece's end segment in the walk's direction.
      if (way < 0 ? first > firstId : end <= lastId) break;
      RT_PointEntry edge;
      if (!shape.record.Entry(way < 0 ? 0 : n - 1, &edge)) return kUnknownMetres;
      // The road ends inside this parcel. Whether the range was complete is left to the final
      // test.
      if (!rtRefBoundary(edge.ref)) break;
      LinkShape next;
      if (!CrossToPiece(&accessor, shape, edge, &held, &next) || !next.record.HasIds() || next.record.PointCount() < 2)
        return kUnknownMetres;
      // The next piece goes on with the cut segment, or with the one after it when the edge runs
      // through a shape point.
      const uint64_t nextFirst = next.record.FirstId(), nextLast = nextFirst + next.record.PointCount() - 2;
      const bool continues = way < 0 ? (nextLast == firstId || nextLast + 1 == firstId)
                                     : (nextFirst == lastId || nextFirst == lastId + 1);
      // The ring of a node on the edge names another link's end across it: this link ends here.
      if (!continues) break;
      shape = next;
    }
  }
  // Comparing the two extremes is enough because followed pieces must continue each other. With
  // otherPieces, a range that lies wholly in the candidate's own piece gives the unknown value.
  if (lo != first || hi != end) return kUnknownMetres;
  return static_cast<uint32_t>(metres);
}

// Works on the ends StoreResults left at the point: both sides when both hold ends, otherwise the
// one that does. With no ends at all side 0 is visited and its loops do nothing.
void PATH_ComputeEndDistances(uint16_t point) {
  const PATH_RoutePointState& state = *PATH_RoutePoint_GetRecord(point);
  uint16_t sides[2] = {0, 1};
  uint32_t sideCount = 1;
  if (state.ends[1].count == 0 && state.ends[2].count != 0) {
    sides[0] = 1;
  } else if (state.ends[2].count != 0) {
    sideCount = 2;
  }
  LinkRecordCache cache;
  for (uint32_t s = 0; s < sideCount; ++s) {
    uint16_t count = 0;
    PATH_SearchEnd* ends = nullptr;
    PATH_EndDistance* distances = nullptr;
    PATH_RoutePoint_GetCandLinks(sides[s], point, &count, &ends);
    PATH_RoutePoint_SelectDistances(sides[s], point, &count, &distances);
    if (count > PATH_POINT_ENDS_PER_SIDE) count = PATH_POINT_ENDS_PER_SIDE;
    // Filled beforehand for the whole side, because a failed read leaves the loop early.
    for (uint16_t j = 0; j < count; ++j) distances[j] = {kUnknownMetres, kUnknownMetres};
    for (uint16_t j = 0; j < count; ++j) {
      const PATH_LinkCandidate& c = ends[j].candidate;
      LinkShape shape;
      KWI_BlockView parcel;
      if (!cache.Get(c, &parcel) || !rtLinkSection(parcel, &shape.section) ||
          rtFindLinkRecord(shape.section, rtPosBlock(c.linkAddress), rtPosRecord(c.linkAddress), &shape.record) != 0)
        break;  // the rest of the side keeps unknown distances
      KWI_GetScaledPair(shape.scale, parcel);
      int32_t segment = static_cast<int32_t>(rtPosPoint(c.linkAddress));
      int32_t forward = segment, backward = segment;
      // With all four low bits set the two walks start at the two ends of the segment, so segment
      // 4 walks up from point 5 and down from point 4. Otherwise both start at one point: 5 with
      // link bit 0x8000, else 3, and not below 0.
      if ((c.candidateWord & 0xF) == 0xF) {
        forward = segment + 1;
      } else {
        if ((c.linkWord & 0x8000) != 0) segment += 1;
        else if (segment > 0) segment -= 1;
        forward = backward = segment;
      }
      distances[j].forward = WalkShape(shape, forward, 1);
      distances[j].backward = WalkShape(shape, backward, -1);
    }
  }
}
