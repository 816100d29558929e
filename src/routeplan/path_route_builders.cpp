/*
 * Builds stored routes from a request by searching its sections one at a time and retrying with
 * other link candidates when a section fails at one of its end points. Init comes first, because
 * Search uses the search step and travel-time pointers it keeps; Prepare then fills the
 * route-point area and sets the section count. During Search, pieces_ loads sections into the
 * items, merge_ puts them into a slot and writer_ completes that slot. The single-route and
 * alternative builders share the search step and the route-point records, so both are set up again
 * before each section or condition step.
 */
#include "routeplan/path_route_builders.h"

#include <algorithm>
#include <cstring>

#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_route_writer.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/pdm_route_store.h"

// Each builder reads this pointer once, in its constructor, so it has to be set before a builder
// is created; setting it later does not give an existing builder its merge and pieces.
PATH_RouteParts* PATH_InstalledRouteParts = nullptr;

namespace {
constexpr uint16_t kSideStart = 0, kSideEnd = 1;
// The end-flag bits of a point: the section before it is searched again, the via point's start
// candidate changed, the goal-side direction of the section that arrives.
constexpr uint16_t kEndResearch = 0x2000;
// Goes with the third field of the same flags record, which holds the candidate the later section
// started on.
constexpr uint16_t kEndViaChanged = 0x4000;
constexpr uint16_t kEndGoalDirection = 0x8000;
constexpr uint16_t kEndLinkAttached = 0x80;  // entry word of a search-end link
// Bits taken out of point 0's condition before the variants are searched: 0x2A01, for example,
// becomes 0x0801.
constexpr uint16_t kClearedForVariants = 0x2000 | 0x0200;
// Counts every load of a step, the first one included, so at most PATH_GOAL_ALTS repeats follow
// the first try.
constexpr int kMaxCandidateRetries = PATH_GOAL_ALTS + 1;

bool IsRetryableSearchCode(int32_t code) {
  switch (code) {
    case 0xF001:
    case 0xF002:
    case 0xF00C:
    case 0xF00D:
    case 0xF011:
    case 0xF014:
      return true;
    default:
      return code >= 0xF019 && code <= 0xF01C;
  }
}

// The summed decoded lengths of the section route's link entries.
uint32_t SumLinkLengths(const uint8_t* buffer) {
  // A null buffer counts as zero metres, and the stored link count is capped so that the loop
  // stays within the section's link table. Entries are 18 bytes apart with the encoded length at
  // offset 8.
  if (buffer == nullptr) return 0;
  uint32_t n = std::min<uint32_t>(PATH_Le16(buffer), PATH_SECTION_MAX_LINKS);
  uint32_t metres = 0;
  for (uint32_t k = 0; k < n; ++k) metres += PDM_DecodeLength(PATH_Le16(buffer + PATH_SECTION_LINKS + 18 * k + 8));
  return metres;
}

// Reads the toll from the slot's summary as a signed value at byte 16; -1 means the summary could
// not be read, which keeps it distinct from a toll of 0.
int32_t SlotToll(PATH_RouteStoreArea* store, uint16_t slot) {
  PATH_WorkStore work(store);
  uint8_t summary[PDM_SUMMARY_SIZE];
  if (work.GetSlotSummary(slot, summary) != 0) return -1;
  return PATH_LeI32(summary + 16);
}
}  // namespace

// The parts are copied one by one because the vehicle record deletes its copy assignment, so the
// whole struct cannot be assigned.
void PATH_CopySearchInput(PATH_SearchInput* destination, const PATH_SearchInput& source) {
  std::memcpy(&destination->request, &source.request, sizeof source.request);
  destination->vehicle.Assign(source.vehicle);
  std::memcpy(destination->rerouteA, source.rerouteA, sizeof source.rerouteA);
  std::memcpy(destination->rerouteB, source.rerouteB, sizeof source.rerouteB);
  std::memcpy(destination->rerouteC, source.rerouteC, sizeof source.rerouteC);
  destination->reserved = source.reserved;
  destination->callerWord = source.callerWord;
}

// ---- The writer port over route planning's own writer ----

PATH_OwnRouteWriter::PATH_OwnRouteWriter() : writer_(new PATH_RouteWriter) {}
PATH_OwnRouteWriter::~PATH_OwnRouteWriter() { delete writer_; }
int32_t PATH_OwnRouteWriter::Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* store,
                                  PATH_TravelTimeContext* travelTime) {
  return writer_->Bind(request, heap, store, travelTime);
}
void PATH_OwnRouteWriter::SetCandidateIndexes(const int16_t* indexes) { writer_->SetCandidateIndexes(indexes); }
void PATH_OwnRouteWriter::SetSectionCount(int16_t count) { writer_->SetSectionCount(count); }
void PATH_OwnRouteWriter::SetSectionTimes(uint16_t k, uint32_t learnedSeconds, uint32_t standardSeconds) {
  writer_->SetSectionTimes(k, learnedSeconds, standardSeconds);
}
int32_t PATH_OwnRouteWriter::WriteRoute(uint16_t slot) { return writer_->WriteRoute(slot, nullptr); }
int32_t PATH_OwnRouteWriter::WriteRouteFromSections(uint16_t slot, int16_t sectionCount) {
  return writer_->WriteRouteFromSections(slot, sectionCount);
}
int32_t PATH_OwnRouteWriter::SetVariantFlags(uint16_t slot, uint16_t routeCount, uint16_t value) {
  return writer_->SetVariantFlags(slot, routeCount, value);
}
int32_t PATH_OwnRouteWriter::MarkStartLink(uint16_t slot, const PATH_PointRecord& vehicle) {
  return writer_->MarkStartLink(slot, vehicle);
}

// ---- PATH_RouteData ----

PATH_RouteData::PATH_RouteData(PATH_SectionRoute* items, uint16_t itemCount)
    : parts_(PATH_InstalledRouteParts), items_(items), itemCount_(itemCount) {
  // Without installed parts both pointers stay empty; Init and the searches test for that and
  // return PATH_ERR_NO_ROUTE_PARTS.
  if (parts_ != nullptr) {
    merge_.reset(parts_->NewMerge());
    pieces_.reset(parts_->NewPieces());
  }
}

PATH_RouteData::~PATH_RouteData() = default;

int32_t PATH_RouteData::Init(PATH_HeapRef* heap, PATH_RouteStoreArea* store, PATH_SearchStep* step,
                             uint8_t* abortFlag, PATH_TravelTimeContext* time) {
  heap_ = heap;
  store_ = store;
  step_ = step;
  abortFlag_ = abortFlag;
  time_ = time;
  if (parts_ == nullptr || merge_ == nullptr || pieces_ == nullptr) return PATH_ERR_NO_ROUTE_PARTS;
  for (uint16_t k = 0; k < itemCount_; ++k) {
    int32_t s = items_[k].Bind(heap);
    if (s != 0) return s;
  }
  merge_->SetStore(store);
  return pieces_->Bind(heap, items_, itemCount_, step, abortFlag);
}

int32_t PATH_RouteData::Prepare(PATH_SearchInput* input) {
  if (parts_ == nullptr) return PATH_ERR_NO_ROUTE_PARTS;
  int32_t s = parts_->PreparePoints(input);
  if (s != 0) return s;
  // Read only after PreparePoints, which receives the input by non-const pointer and may have
  // changed it.
  SetPointCount(input->request.GetPointCount());
  return 0;
}

uint16_t PATH_RouteData::RouteCount() const {
  // The clamp runs on the signed value, so a negative count becomes 0 instead of a large unsigned
  // number.
  return static_cast<uint16_t>(std::clamp<int16_t>(routeCount_, 0, PATH_MAX_ROUTES));
}

void PATH_RouteData::SetPointCount(uint16_t n) {
  // Seven points give six sections, and larger counts are held at six, the size of the section
  // arrays. A count below two leaves the earlier value unchanged.
  if (n >= 2) sectionCount_ = static_cast<int16_t>(std::min<uint16_t>(n - 1, PATH_MAX_SECTIONS));
}

uint32_t PATH_RouteData::SectionDistance(uint16_t i) const {
  // Point i + 1 must exist too, so the last usable i is 5; beyond that, or without a point area,
  // the distance is 0.
  if (PATH_CurrentRoutePointArea == nullptr || i + 1u >= PATH_MAX_ROUTE_POINTS) return 0;
  GEO_Pair a, b;
  PATH_RoutePoint_GetCoord(&a, i);
  PATH_RoutePoint_GetCoord(&b, i + 1u);
  uint32_t metres = 0;
  GEO_Distance(a, b, &metres);
  return metres;
}

// The first group of codes may be retried without further checks; 0x2100 to 0x2103 also need a
// running step and an end point that still has something to try. For other codes side is not
// written, so callers initialise it.
int PATH_RouteData::IsHandledCode(int32_t code, uint16_t point, uint16_t* side) const {
  if (IsRetryableSearchCode(code)) {
    *side = step_ != nullptr ? step_->planningFlag : 0;
    return 1;
  }
  if (code >= 0x2100 && code <= 0x2103)
    return step_ != nullptr && step_->runFlag != 0 && CheckEndLinkRetry(point, side) ? 1 : 0;
  return 0;
}

int PATH_RouteData::CheckEndLinkRetry(uint16_t point, uint16_t* side) const {
  *side = step_ != nullptr ? step_->planningFlag : 0;
  if (PATH_CurrentRoutePointArea == nullptr) return 0;
  // Section k runs from point k to point k + 1, so a failure at the end of section 2 concerns
  // point 3.
  uint32_t p = *side == kSideEnd ? point + 1u : point;
  if (p >= PATH_MAX_ROUTE_POINTS) return 0;
  uint16_t count = 0;
  PATH_SearchEndLink* links = nullptr;
  PATH_RoutePoint_GetEndLinks(*side, p, &count, &links);
  // A first end link with node attachments has nothing else to try.
  if (count > 0 && links != nullptr && (PATH_Le16(links[0].bytes + 4) & kEndLinkAttached) != 0) return 0;
  // At the departure point a retry is possible only while no start constraint is set; the
  // candidate test below applies to the remaining points.
  if (*side == kSideStart && p == 0) return PATH_StartLinkConstraint == PATH_NO_START_CONSTRAINT ? 1 : 0;
  const PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(p);
  return state->endState != PATH_END_STATE_FLAG10 && state->reqCandCount < 2 ? 1 : 0;
}

int32_t PATH_RouteData::SetupPointLink(uint16_t point, uint16_t side) {
  return PATH_SetupGoalAlt(side != 0 ? point + 1u : point);
}

// Starts from default parameters each time, so an offset set for the previous section does not
// survive. The step gets the address of cost_, not a copy, so later changes to cost_ reach it and
// the builder must outlive the step's use of it.
void PATH_RouteData::SetCost(uint16_t condition, const PATH_SearchRequest& request) {
  cost_ = PATH_CostParam();
  if (parts_ != nullptr) parts_->SetCostFromPoint(&cost_, condition, request);
  step_->ends.costParam = &cost_;
}

// ---- PATH_RouteBuildB ----

PATH_RouteBuildB::PATH_RouteBuildB() : PATH_RouteData(sectionItems_, PATH_MAX_SECTIONS) {}
PATH_RouteBuildB::~PATH_RouteBuildB() = default;

// Seeds point 0 with the departure time and zero distance, from which TakeSection derives the
// values of the later points. It runs at every Search, hence once for each toll variant.
void PATH_RouteBuildB::ResetSearch() {
  std::memcpy(pointTime_[0], input_->request.GetDepartureTime(), 8);
  pointDistance_[0] = 0;
  step_->planning.routesWanted = 1;
  PATH_RoutePoint_ClearEnds();
}

void PATH_RouteBuildB::PrepareSection(uint16_t i) {
  uint16_t condition = Condition(*input_, i);
  SetCost(condition, input_->request);
  sectionDistance_ = SectionDistance(i);
  step_->planning.sectionDistance = sectionDistance_;
  PATH_SearchStep_SetCondition(step_, condition, sectionDistance_, 0);
  step_->ends.routeCondition = condition;
  // After a via change at point 2, researchIndex_ is 2, so points 1 and 2 get the flag as their
  // sections are prepared. Point 0 has no section before it and is left out.
  if (i > 0 && i <= researchIndex_) PATH_RoutePoint_GetEndFlags(i)->flags |= kEndResearch;
}

int32_t PATH_RouteBuildB::GetSection(uint16_t i, uint8_t** entry) {
  int32_t s = pieces_->Load(i, 1);
  if (s != 0) return s;
  PATH_SectionRoute& item = Items()[i];
  // A via point offered several positions: when this section starts on another one than the
  // previous section ended on, the previous section must be searched again towards it.
  PATH_PointEndFlags* flags = PATH_RoutePoint_GetEndFlags(i);
  // candIndex was stored by TakeSection from the previous section's goal candidate. With a single
  // position there is no choice to disagree on, so the comparison is skipped.
  if (i > 0 && input_->request.points[i].GetPositionCount() >= 2 && item.startCandidate != flags->candIndex) {
    flags->third = item.startCandidate;
    flags->flags |= kEndViaChanged;
    return PATH_ERR_VIA_CHANGE;
  }
  item.WriteHeaderOffsets();
  *entry = item.Buffer();
  return 0;
}

// Carries distance and time on to point i + 1: 800 m at point 1 and a section of 1,200 m give
// 2,000 m at point 2. It must run before the next section is prepared, since that section is timed
// from these values and its start candidate is compared with the one kept here.
void PATH_RouteBuildB::TakeSection(uint16_t i) {
  PATH_SectionRoute& item = Items()[i];
  pointDistance_[i + 1] = pointDistance_[i] + SumLinkLengths(item.Buffer());
  uint32_t times[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  time_->EvalPieceTimes(item.Buffer(), pointTime_[i], times, pointDistance_[i]);
  // The writer sums these into the route's times: without them a route of any length is timed at
  // nothing.
  writer_->SetSectionTimes(i, times[0], times[1]);
  // If the addition fails, the arrival point takes the section's start time, so the next section
  // still has a time to start from.
  if (time_->AddSeconds(pointTime_[i], pointTime_[i + 1], times[0]) == 0)
    std::memcpy(pointTime_[i + 1], pointTime_[i], 8);
  PATH_PointEndFlags* next = PATH_RoutePoint_GetEndFlags(i + 1u);
  next->candIndex = item.goalCandidate;
  // The old direction bit is removed first, so a section searched again cannot keep the direction
  // of its earlier result; the other flags are preserved.
  next->flags = static_cast<uint16_t>((next->flags & ~kEndGoalDirection) | (item.goalDirection ? kEndGoalDirection : 0));
}

bool PATH_RouteBuildB::HandleSectionError(int32_t code, uint16_t i, uint16_t* next) {
  uint16_t side = kSideStart;
  if (code == PATH_ERR_VIA_CHANGE) {
    // A point in this end state keeps its candidate, so the change cannot be resolved by another
    // search.
    if (PATH_RoutePoint_GetRecord(i)->endState == PATH_END_STATE_FLAG10) return false;
  } else if (!IsHandledCode(code, i, &side)) {
    return false;
  }
  // A failure at a section's start is one at the end of the section before it.
  if (i > 0 && side == kSideStart) {
    // The point concerned stays the same: the start of section 2 and the end of section 1 are both
    // point 2. Only the section to resume from moves back, because section 1 must now arrive on
    // the new candidate. Section 0 has no predecessor and is repeated itself.
    side = kSideEnd;
    --i;
  }
  if (code == PATH_ERR_VIA_CHANGE) {
    // Each via point's previous section is searched again once; a second change gives up.
    if (i < researchIndex_) return false;
    // A change at point 2 arrives here with i = 1 and stores 2. A second change at point 2, or one
    // at point 1, then fails the test above, while one at point 3 has i = 2 and passes.
    researchIndex_ = static_cast<int16_t>(i + 1);
    ClearPassedPoints(i);
  } else if (SetupPointLink(i, side) != 0) {
    return false;
  }
  *next = i;
  return true;
}

void PATH_RouteBuildB::ClearPassedPoints(uint16_t i) {
  for (uint32_t p = i; p <= static_cast<uint32_t>(sectionCount_) && p < PATH_MAX_ROUTE_POINTS; ++p) {
    PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(p);
    // Points without a first result are left alone; the count is read as signed, so a negative
    // value also counts as none.
    if (static_cast<int16_t>(state->results[0].count) <= 0) continue;
    std::memset(state->ends, 0, sizeof state->ends);
    std::memset(state->endLinkCounts, 0, sizeof state->endLinkCounts);
    std::memset(state->results, 0, sizeof state->results);
  }
}

int32_t PATH_RouteBuildB::Search(PATH_SearchInput* input, PATH_SearchResult* /*result*/) {
  if (pieces_ == nullptr || merge_ == nullptr) return PATH_ERR_NO_ROUTE_PARTS;
  input_ = input;
  step_->planning.clearedWord = 0;
  routeCount_ = 0;
  researchIndex_ = 0;
  ResetSearch();
  pieces_->SetSearchInput(input);
  writer_->Bind(&input->request, heap_, store_, time_);
  const uint16_t sections = static_cast<uint16_t>(std::clamp<int16_t>(sectionCount_, 0, PATH_MAX_SECTIONS));
  // The loop has no increment of its own because a handled error may repeat section i or step back
  // to i - 1. Nothing needs undoing then, as TakeSection overwrites the next point's distance and
  // time.
  for (uint16_t i = 0; i < sections;) {
    PrepareSection(i);
    uint8_t* entry = nullptr;
    int32_t s = GetSection(i, &entry);
    if (s == 0) {
      TakeSection(i);
      ++i;
      continue;
    }
    uint16_t again = 0;
    if (!HandleSectionError(s, i, &again)) return s;
    i = again;
  }
  const auto slot = static_cast<uint16_t>(slot_);
  // Merging comes first, since the candidate row handed to the writer belongs to the merged slot.
  int32_t s = merge_->MergeSections(Items(), slot, sections);
  if (s != 0) return s;
  writer_->SetCandidateIndexes(merge_->CandidateRow(slot));
  s = writer_->WriteRouteFromSections(slot, static_cast<int16_t>(sections));
  if (s == 0) s = writer_->SetVariantFlags(slot, 1, Condition(*input, 0));
  if (s == 0) s = writer_->MarkStartLink(slot, input->vehicle);
  if (s != 0) return s;
  // Set only after every write has succeeded, so a failed search reports no routes.
  routeCount_ = 1;
  return 0;
}

// ---- PATH_MultiRoute ----

void PATH_MultiRoute::PrepareSection(uint16_t i) {
  PATH_RouteBuildB::PrepareSection(i);
  // Has to follow the base call, whose SetCost resets cost_ and would wipe the offset.
  cost_.SetOffset(offset_);
  // Every section of a variant is searched under point 0's condition and the first section's reach.
  uint16_t condition = Condition(*input_, 0);
  PATH_SearchStep_SetCondition(step_, condition, SectionDistance(0), static_cast<uint32_t>(offset_));
  step_->ends.routeCondition = condition;
}

int32_t PATH_MultiRoute::Search(PATH_SearchInput* input, PATH_SearchResult* result) {
  // Works on a copy so that clearing condition bits leaves the caller's request as it was.
  PATH_CopySearchInput(&copy_, *input);
  copy_.request.SetCondition(0, static_cast<uint16_t>(copy_.request.GetCondition(0) & ~kClearedForVariants));
  step_->planning.variantMode = 1;
  offset_ = 0;
  const uint32_t limit = input->request.GetTollLimit();
  PATH_VariantOutcome outcome;
  int16_t offsets[PATH_VARIANT_COUNT] = {};
  for (int v = 0; v < PATH_VARIANT_COUNT; ++v) {
    slot_ = static_cast<int16_t>(v);
    // Each offset depends on the previous one and on the outcomes so far, so the variants must run
    // in order.
    offset_ = PATH_NextVariantOffset(v, offset_, limit, outcome, &withinLimit_);
    offsets[v] = offset_;
    // A variant that fails only leaves its slot out of the choice.
    outcome.succeeded[v] = PATH_RouteBuildB::Search(&copy_, result) == 0;
    outcome.toll[v] = outcome.succeeded[v] ? SlotToll(store_, static_cast<uint16_t>(v)) : -1;
  }
  slot_ = 0;
  // The last variant may have left this at 1; it stays 0 until a variant has been chosen and is in
  // slot 0.
  routeCount_ = 0;
  int k = PATH_ChooseVariant(limit, outcome, offsets);
  if (k < 0 || k >= PATH_VARIANT_COUNT) return PATH_ERR_NO_VARIANT;
  PATH_WorkStore work(store_);
  // Slot 0 is the destination, and no copy is needed when variant 0 wins.
  if (k != 0 && work.CopySlot(0, static_cast<uint16_t>(k)) != 0) return PATH_ERR_ROUTE_COPY;
  routeCount_ = 1;
  work.SetSlotFlag1000(0, true);
  return 0;
}

// ---- PATH_DetourRoute ----

int32_t PATH_DetourRoute::Search(PATH_SearchInput* input, PATH_SearchResult* result) {
  PATH_WorkStore(store_).SetSlotFlag2000(0, true);
  int32_t s = PATH_RouteBuildB::Search(input, result);
  if (s != 0) return s;
  // Reached only when the new route has been written to slot 0, and its status becomes the result
  // of the search.
  return parts_->CompareDetour(input, result, store_, time_);
}

// ---- PATH_RouteBuildA ----

PATH_RouteBuildA::PATH_RouteBuildA() : PATH_RouteData(sectionItems_, 4) {}
PATH_RouteBuildA::~PATH_RouteBuildA() = default;

// Derived from the caller's input, not from copy_, whose condition PrepareLevel overwrites; each
// step therefore starts from the original word and not from the previous step's.
uint16_t PATH_RouteBuildA::StepCondition(int step) const { return PATH_StepCondition(Condition(*input_, 0), step); }

void PATH_RouteBuildA::PrepareLevel(int step) {
  PATH_RoutePoint_ClearEnds();
  condition_ = StepCondition(step);
  step_->ends.routeCondition = condition_;
  copy_.request.SetCondition(0, condition_);
  SetCost(condition_, copy_.request);
  PATH_SearchStep_SetCondition(step_, condition_, firstDistance_, 0);
  step_->planning.routesWanted = PATH_RouteBuildStepCount[step];
  // Marks the first step only when its condition lacks bit 0x2000.
  step_->planning.firstStep = step == 0 && (condition_ & 0x2000) == 0 ? 1 : 0;
}

// Sources start again at route 0: filling slots 3 to 4 copies route 0 to 3 and route 1 to 4. With
// first at least 1, the source trails the target, so it is a slot that is already filled.
int32_t PATH_RouteBuildA::FillMissingRoutes(uint16_t first, uint16_t last, uint16_t stepCount, uint16_t condition) {
  PATH_WorkStore work(store_);
  uint16_t source = 0;
  for (uint32_t slot = first; slot <= last; ++slot, ++source) {
    if (work.CopySlot(static_cast<uint16_t>(slot), source) != 0) return PATH_ERR_ROUTE_COPY;
    writer_->SetVariantFlags(static_cast<uint16_t>(slot), stepCount, condition);
  }
  return 0;
}

int32_t PATH_RouteBuildA::Step(int step, uint16_t* found) {
  const auto count = static_cast<uint16_t>(PATH_RouteBuildStepCount[step]);
  const auto base = static_cast<uint16_t>(std::max<int16_t>(routeCount_, 0));
  // Never more than six routes: the slots end at 5.
  const uint16_t room = base < PATH_MAX_ROUTES ? PATH_MAX_ROUTES - base : 0;
  const uint16_t results = std::min<uint16_t>(*found, ItemCount());
  // One result more than the step's count is dropped, two or more extra are kept. For a count of
  // 2, three results give 2 routes and four give 4; a single result also gives 2, the second being
  // filled by a copy below. The free slots limit all of these.
  const uint16_t wanted = std::min<uint16_t>(count + 1 >= results ? count : results, room);
  *found = wanted;
  if (wanted == 0) return 0;
  uint16_t condition = condition_;
  for (uint16_t k = 0; k < wanted; ++k) {
    // Routes beyond the step's own count stand for the next step, so they carry that step's
    // condition.
    if (k == count && step + 1 < PATH_ALT_STEP_COUNT) condition = StepCondition(step + 1);
    writer_->SetVariantFlags(static_cast<uint16_t>(base + k), count, condition);
  }
  uint16_t written = 0;
  int32_t s = merge_->WriteAlternatives(Items(), base, static_cast<int16_t>(std::min(results, wanted)), &written);
  // Only the first step must deliver a route; later steps can fall back on copies of routes
  // already stored.
  if (s != 0 && step == 0 && written == 0) return s;
  written = std::min(written, wanted);
  uint16_t committed = 0;
  for (uint16_t j = 0; j < written; ++j) {
    const auto slot = static_cast<uint16_t>(base + j);
    writer_->MarkStartLink(slot, input_->vehicle);
    writer_->SetCandidateIndexes(merge_->CandidateRow(slot));
    writer_->SetSectionCount(1);
    s = writer_->WriteRoute(slot);
    if (s != 0) {
      if (step == 0 && j == 0) return s;
      // The slots from here on are left to FillMissingRoutes.
      break;
    }
    ++committed;
  }
  if (committed < wanted) {
    if (step == 0 && committed == 0) return PATH_ERR_ROUTE_COPY;
    s = FillMissingRoutes(static_cast<uint16_t>(base + committed), static_cast<uint16_t>(base + wanted - 1), count,
                          condition);
    if (s != 0) return s;
  }
  return 0;
}

int32_t PATH_RouteBuildA::Search(PATH_SearchInput* input, PATH_SearchResult* /*result*/) {
  if (pieces_ == nullptr || merge_ == nullptr) return PATH_ERR_NO_ROUTE_PARTS;
  input_ = input;
  step_->planning.clearedWord = 0;
  writer_->Bind(&input->request, heap_, store_, time_);
  kind_ = Condition(*input, 0) & 0xF;
  PATH_CopySearchInput(&copy_, *input);
  // The pieces get copy_ because PrepareLevel writes each step's condition into it.
  pieces_->SetSearchInput(&copy_);
  firstDistance_ = SectionDistance(0);
  step_->planning.sectionDistance = firstDistance_;
  routeCount_ = 0;
  int32_t status = 0;
  for (int s = 0; s < PATH_ALT_STEP_COUNT; ++s) {
    PrepareLevel(s);
    const auto count = static_cast<uint16_t>(PATH_RouteBuildStepCount[s]);
    int32_t code = 0;
    // Repeats the load with the next link candidate at the failing end, point 0 or point 1, until
    // it succeeds, is aborted or no candidate is left.
    for (int attempt = 0; attempt < kMaxCandidateRetries; ++attempt) {
      code = pieces_->Load(0, count);
      if (code == 0 || code == PATH_ERR_SEARCH_ABORTED) break;
      uint16_t side = kSideStart;
      if (!IsHandledCode(code, 0, &side) || SetupPointLink(0, side) != 0) break;
    }
    if (code == PATH_ERR_SEARCH_ABORTED) return code;
    // In later steps a failed load does not end the search, since routes from the first step may
    // already be stored.
    if (code != 0 && s == 0) return code;
    uint16_t found = pieces_->AssembledCount();
    status = Step(s, &found);
    if (status != 0) return status;
    // Step has replaced found with the number of slots it filled, copies included, so the next
    // step writes behind them.
    routeCount_ = static_cast<int16_t>(std::min<int32_t>(routeCount_ + found, PATH_MAX_ROUTES));
    if (found > count) ++s;  // the extra results stand for the next step's routes
  }
  return status;
}
