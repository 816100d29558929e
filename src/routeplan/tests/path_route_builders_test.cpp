// The route builders over scripted route pieces, a recording route merge and route writer: the
// single route and its section retries (a via point's changed candidate, retryable codes charged to
// the previous section), the six toll variants, the detour mark, and the alternative routes with
// their condition steps, copies for missing routes and the cap of six routes.
#include "routeplan/path_route_builders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_plan.h"
#include "platform/path_work_layout.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_store.h"

namespace {

std::string Line(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// What the route pieces answer to one load: its code and the results it assembled (each a section
// route of links of the given lengths, with its end candidates).
struct Load {
  int32_t code = 0;
  uint16_t results = 1;
  uint16_t startCandidate = 0, goalCandidate = 0, goalDirection = 0;
  std::vector<uint16_t> metres = {100};
};

struct Script {
  std::vector<std::string> journal;
  std::deque<Load> loads;
  std::map<uint16_t, int32_t> tolls;         // slot -> summary toll written with the route
  std::map<uint16_t, int32_t> writeAnswers;  // slot -> WriteRoute's answer
  int32_t mergeAnswer = 0;
  int32_t compareAnswer = 0;
  PATH_RouteStoreArea* store = nullptr;
};

class ScriptedPieces : public PATH_RoutePiecesIf {
 public:
  explicit ScriptedPieces(Script* s) : s_(s) {}
  int32_t Bind(PATH_HeapRef*, PATH_SectionRoute* items, uint16_t count, PATH_SearchStep* step, uint8_t*) override {
    items_ = items;
    count_ = count;
    step_ = step;
    return 0;
  }
  void SetSearchInput(const PATH_SearchInput*) override {}
  int32_t Load(uint16_t section, uint16_t wanted) override {
    s_->journal.push_back(Line("load %u %u offset %d", section, wanted, step_->ends.costParam->offset));
    struct Load a;
    if (!s_->loads.empty()) {
      a = s_->loads.front();
      s_->loads.pop_front();
    }
    assembled_ = 0;
    for (uint16_t k = 0; k < a.results && section + k < count_; ++k, ++assembled_) {
      PATH_SectionRoute& item = items_[section + k];
      item.Reset(section);
      PATH_PutLe16(item.Buffer(), static_cast<uint16_t>(a.metres.size()));
      for (size_t n = 0; n < a.metres.size(); ++n) PATH_PutLe16(item.Buffer() + 32 + 18 * n + 8, a.metres[n]);
      item.startCandidate = a.startCandidate;
      item.goalCandidate = a.goalCandidate;
      item.goalDirection = a.goalDirection;
    }
    return a.code;
  }
  uint16_t AssembledCount() const override { return assembled_; }

 private:
  Script* s_;
  PATH_SectionRoute* items_ = nullptr;
  uint16_t count_ = 0, assembled_ = 0;
  PATH_SearchStep* step_ = nullptr;
};

// Writes each route into its slot as a link count of 100 + slot, so that copies can be told apart.
class RecordingMerge : public PATH_RouteMergeIf {
 public:
  explicit RecordingMerge(Script* s) : s_(s) {}
  void SetStore(PATH_RouteStoreArea* store) override { s_->store = store; }
  int32_t MergeSections(PATH_SectionRoute* items, uint16_t slot, uint16_t n) override {
    s_->journal.push_back(Line("merge %u %u", slot, n));
    rows_[slot][0] = static_cast<int16_t>(items[0].startCandidate);
    Mark(slot);
    return s_->mergeAnswer;
  }
  int32_t WriteAlternatives(PATH_SectionRoute*, uint16_t first, int16_t count, uint16_t* written) override {
    s_->journal.push_back(Line("alternatives %u %u", first, static_cast<unsigned>(count)));
    for (int16_t k = 0; k < count; ++k) Mark(static_cast<uint16_t>(first + k));
    *written = static_cast<uint16_t>(count);
    return 0;
  }
  const int16_t* CandidateRow(uint16_t slot) const override { return rows_[slot]; }

 private:
  void Mark(uint16_t slot) {
    PATH_WorkStore work(s_->store);
    PDM_RouteRecord* record = nullptr;
    ASSERT_EQ(work.GetSlot(slot, &record), 0u);
    PATH_PutLe16(record->GetGuideData(), static_cast<uint16_t>(100 + slot));
  }
  Script* s_;
  int16_t rows_[6][PATH_CANDIDATE_ROW] = {};
};

class RecordingWriter : public PATH_RouteWriterPort {
 public:
  explicit RecordingWriter(Script* s) : s_(s) {}
  int32_t Bind(const PATH_SearchRequest*, PATH_HeapRef*, PATH_RouteStoreArea*, PATH_TravelTimeContext*) override {
    return 0;
  }
  void SetCandidateIndexes(const int16_t*) override {}
  void SetSectionCount(int16_t) override {}
  void SetSectionTimes(uint16_t k, uint32_t learned, uint32_t standard) override {
    s_->journal.push_back(Line("times %u %u %u", k, learned, standard));
  }
  int32_t WriteRoute(uint16_t slot) override {
    s_->journal.push_back(Line("write %u", slot));
    auto it = s_->writeAnswers.find(slot);
    return it == s_->writeAnswers.end() ? 0 : it->second;
  }
  int32_t WriteRouteFromSections(uint16_t slot, int16_t n) override {
    s_->journal.push_back(Line("sections %u %u", slot, static_cast<unsigned>(n)));
    auto it = s_->tolls.find(slot);
    if (it != s_->tolls.end()) {
      uint8_t summary[PDM_SUMMARY_SIZE] = {};
      PATH_PutLe32(summary + 16, static_cast<uint32_t>(it->second));
      PATH_WorkStore(s_->store).SetSlotSummary(slot, summary);
    }
    return 0;
  }
  int32_t SetVariantFlags(uint16_t slot, uint16_t count, uint16_t value) override {
    s_->journal.push_back(Line("flags %u %u 0x%x", slot, count, value));
    return 0;
  }
  int32_t MarkStartLink(uint16_t slot, const PATH_PointRecord&) override {
    s_->journal.push_back(Line("mark %u", slot));
    return 0;
  }

 private:
  Script* s_;
};

class FakeParts : public PATH_RouteParts {
 public:
  explicit FakeParts(Script* s) : s_(s) {}
  PATH_RoutePiecesIf* NewPieces() override { return new ScriptedPieces(s_); }
  PATH_RouteMergeIf* NewMerge() override { return new RecordingMerge(s_); }
  int32_t PreparePoints(PATH_SearchInput*) override { return 0; }
  void SetCostFromPoint(PATH_CostParam*, uint16_t condition, const PATH_SearchRequest&) override {
    s_->journal.push_back(Line("cost 0x%x", condition));
  }
  int32_t CompareDetour(PATH_SearchInput*, PATH_SearchResult*, PATH_RouteStoreArea*, PATH_TravelTimeContext*) override {
    s_->journal.push_back("compare");
    return s_->compareAnswer;
  }

 private:
  Script* s_;
};

// Each section takes ten minutes from the time it starts at.
class StepTime : public PATH_TravelTimeContext {
 public:
  uint32_t LinkTimeHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }
  void EvalPieceTimes(const uint8_t*, const uint8_t*, uint32_t times[2], uint32_t offset) override {
    offsets.push_back(offset);
    times[0] = known ? 600 : 0xFFFFFFFFu;
    times[1] = times[0];
  }
  uint32_t AddSeconds(const uint8_t* time, uint8_t* out, uint32_t seconds) override {
    if (seconds == 0xFFFFFFFFu) return 0;
    std::memcpy(out, time, 8);
    out[6] = static_cast<uint8_t>(out[6] + 0x10);  // BCD minutes
    return 1;
  }
  std::vector<uint32_t> offsets;
  bool known = true;
};

// Answers the candidate set-up of a point as told, recording what was asked.
template <typename Builder>
class Recorded : public Builder {
 public:
  int32_t SetupPointLink(uint16_t point, uint16_t side) override {
    asked.push_back(Line("setup %u %u", point, side));
    return setupAnswer;
  }
  std::vector<std::string> asked;
  int32_t setupAnswer = 0;
};

class RouteBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AL_MemorySystem_Start();
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    area_ = PATH_RouteStoreRegistry::GetInstance()->Create();
    ASSERT_NE(area_, nullptr);
    PATH_InstalledRouteParts = &parts_;
    input_.request.Clear();
    input_.request.SetRequestWord(1);
    input_.request.SetRoutesWanted(1);
    const uint8_t time[8] = {0x20, 0x08, 0x01, 0x17, 0x04, 0x10, 0x05, 0x08};
    input_.request.SetDepartureTime(time);
  }
  void TearDown() override {
    builder_.reset();
    PATH_InstalledRouteParts = nullptr;
    PATH_FreeRoutePointArea();
    heap_.Close();
    PATH_RouteStoreRegistry::ReleaseInstance();
    AL_MemorySystem_Stop();
  }
  template <typename Builder>
  Builder* Make(uint16_t points, uint16_t condition0 = 0) {
    input_.request.SetPointCount(points);
    input_.request.SetCondition(0, condition0);
    for (uint16_t p = 0; p < points; ++p) input_.request.points[p].SetPositionCount(1);
    auto* b = new Builder;
    builder_.reset(b);
    b->UseWriter(&writer_);
    EXPECT_EQ(b->Init(&heap_, area_, &step_, &abort_, &time_), 0);
    EXPECT_EQ(b->Prepare(&input_), 0);
    return b;
  }
  // The record handles live in the work store they came from.
  uint16_t SlotMark(uint16_t slot) {
    PATH_WorkStore work(area_);
    PDM_RouteRecord* record = nullptr;
    EXPECT_EQ(work.GetSlot(slot, &record), 0u);
    return PATH_Le16(record->GetGuideData());
  }
  uint16_t SlotStatus(uint16_t slot) {
    PATH_WorkStore work(area_);
    PDM_RouteRecord* record = nullptr;
    EXPECT_EQ(work.GetSlot(slot, &record), 0u);
    return record->GetStatus();
  }
  std::vector<std::string> Loads() const {
    std::vector<std::string> loads;
    for (const std::string& l : script_.journal)
      if (l.rfind("load", 0) == 0) loads.push_back(l.substr(0, l.find(" offset")));
    return loads;
  }

  Script script_;
  FakeParts parts_{&script_};
  RecordingWriter writer_{&script_};
  StepTime time_;
  PATH_HeapRef heap_;
  PATH_RouteStoreArea* area_ = nullptr;
  PATH_SearchStep step_;
  uint8_t abort_ = 0;
  PATH_SearchInput input_;
  PATH_SearchResult* result_ = nullptr;
  std::unique_ptr<PATH_RouteEngine> builder_;
};

TEST_F(RouteBuilderTest, OneRouteThroughAllSections) {
  PATH_RouteBuildB* b = Make<PATH_RouteBuildB>(3, 0x0041);
  input_.request.SetCondition(1, 0x0002);
  script_.loads = {Load{0, 1, 0, 3, 1, {100, 250}}, Load{0, 1, 3, 0, 0, {40}}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(b->RouteCount(), 1);
  EXPECT_EQ(script_.journal,
            (std::vector<std::string>{"cost 0x41", "load 0 1 offset 0", "times 0 600 600", "cost 0x2",
                                      "load 1 1 offset 0", "times 1 600 600", "merge 0 2", "sections 0 2",
                                      "flags 0 1 0x41", "mark 0"}));
  // Each section's evaluated times go to the writer before it writes the route from its sections.
  // Distances and times run on from point to point; the arriving section's goal end is kept.
  EXPECT_EQ(b->GetPointDistance(1), 350u);
  EXPECT_EQ(b->GetPointDistance(2), 390u);
  EXPECT_EQ(time_.offsets, (std::vector<uint32_t>{0, 350}));
  EXPECT_EQ(b->GetPointTime(2)[6], 0x25);
  const PATH_PointEndFlags* arrive = PATH_RoutePoint_GetEndFlags(1);
  EXPECT_EQ(arrive->candIndex, 3);
  EXPECT_EQ(arrive->flags & 0x8000, 0x8000);
  EXPECT_EQ(step_.planning.routesWanted, 1);
  // The section's header gets its word offsets when the builder takes it.
  EXPECT_EQ(PATH_Le16(b->Items()[0].Buffer() + 8), 16);
  EXPECT_EQ(PATH_Le16(b->Items()[1].Buffer() + 14), 10624);

  // Without an evaluated time the next point keeps the time of the one before.
  time_.known = false;
  script_.loads = {Load{}, Load{}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(std::memcmp(b->GetPointTime(2), input_.request.GetDepartureTime(), 8), 0);
}

TEST_F(RouteBuilderTest, AViaPointsChangedCandidateSearchesThePreviousSectionAgainOnce) {
  PATH_RouteBuildB* b = Make<PATH_RouteBuildB>(3);
  input_.request.points[1].SetPositionCount(2);
  // Section 0 arrives on candidate 0, section 1 leaves from candidate 1: section 0 again, now
  // arriving on 1, and section 1 is taken.
  script_.loads = {Load{0, 1, 0, 0}, Load{0, 1, 1, 0}, Load{0, 1, 0, 1}, Load{0, 1, 1, 0}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(Loads(), (std::vector<std::string>{"load 0 1", "load 1 1", "load 0 1", "load 1 1"}));
  EXPECT_EQ(b->GetResearchIndex(), 1);
  const PATH_PointEndFlags* via = PATH_RoutePoint_GetEndFlags(1);
  EXPECT_EQ(via->third, 1);
  EXPECT_EQ(via->flags & 0x6000, 0x6000);  // changed, and searched again

  // A second change at the same point gives up.
  script_.journal.clear();
  script_.loads = {Load{0, 1, 0, 0}, Load{0, 1, 1, 0}, Load{0, 1, 0, 0}, Load{0, 1, 1, 0}};
  EXPECT_EQ(b->Search(&input_, result_), PATH_ERR_VIA_CHANGE);
  EXPECT_EQ(Loads().size(), 4u);
  EXPECT_EQ(b->RouteCount(), 0);

  // A via point whose end state is 2 is not searched again at all.
  PATH_RoutePoint_GetRecord(1)->endState = PATH_END_STATE_FLAG10;
  script_.loads = {Load{0, 1, 0, 0}, Load{0, 1, 1, 0}};
  EXPECT_EQ(b->Search(&input_, result_), PATH_ERR_VIA_CHANGE);
}

TEST_F(RouteBuilderTest, ARetryableFailureAtASectionStartIsChargedToThePreviousSection) {
  struct {
    uint16_t failingSide;
    int32_t setupAnswer;
    int32_t result;
    std::vector<std::string> loads;
    const char* setup;
    const char* shows;
  } rows[] = {
      {0, 0, 0, {"load 0 1", "load 1 1", "load 0 1", "load 1 1"}, "setup 0 1", "start side: the previous section's end"},
      {1, 0, 0, {"load 0 1", "load 1 1", "load 1 1"}, "setup 1 1", "end side: this section again"},
      {0, 0x1A01, 0xF001, {"load 0 1", "load 1 1"}, "setup 0 1", "no further candidate: give up"},
  };
  for (const auto& row : rows) {
    auto* b = Make<Recorded<PATH_RouteBuildB>>(3);
    b->setupAnswer = row.setupAnswer;
    step_.planningFlag = row.failingSide;
    script_.journal.clear();
    script_.loads = {Load{}, Load{0xF001}, Load{}, Load{}};
    EXPECT_EQ(b->Search(&input_, result_), row.result) << row.shows;
    EXPECT_EQ(Loads(), row.loads) << row.shows;
    EXPECT_EQ(b->asked, std::vector<std::string>{row.setup}) << row.shows;
  }
  // A code that is not retryable ends the search at once.
  auto* b = Make<Recorded<PATH_RouteBuildB>>(3);
  script_.loads = {Load{0x1234}};
  EXPECT_EQ(b->Search(&input_, result_), 0x1234);
  EXPECT_TRUE(b->asked.empty());
}

TEST_F(RouteBuilderTest, WhichFailedSectionsMayBeSearchedAgain) {
  PATH_RouteBuildB* b = Make<PATH_RouteBuildB>(3);
  step_.planningFlag = 1;
  for (int32_t code : {0xF001, 0xF002, 0xF00C, 0xF00D, 0xF011, 0xF014, 0xF019, 0xF01C}) {
    uint16_t side = 9;
    EXPECT_EQ(b->IsHandledCode(code, 0, &side), 1) << std::hex << code;
    EXPECT_EQ(side, 1);
  }
  uint16_t side = 0;
  for (int32_t code : {0xF003, 0xF018, 0xF01D, 0x2021, 0x2104, 0})
    EXPECT_EQ(b->IsHandledCode(code, 0, &side), 0) << std::hex << code;

  // 0x2100-0x2103 only with the engine's run flag, and only while the end has something to try.
  PATH_RoutePointState* goal = PATH_RoutePoint_GetRecord(1);
  struct {
    uint8_t runFlag;
    uint16_t failingSide, endState, candidates, entryWord, constraint;
    int answer;
    const char* shows;
  } rows[] = {
      {0, 1, 0, 1, 0, 0xFFFF, 0, "no run flag"},
      {1, 1, 0, 1, 0, 0xFFFF, 1, "the goal point with one candidate"},
      {1, 1, PATH_END_STATE_FLAG10, 1, 0, 0xFFFF, 0, "the goal point in end state 2"},
      {1, 1, 0, 2, 0, 0xFFFF, 0, "the goal point with two candidates"},
      {1, 1, 0, 1, 0x80, 0xFFFF, 0, "its first end link has node attachments"},
      {1, 0, 0, 1, 0, 0xFFFF, 1, "the start point without a start-link constraint"},
      {1, 0, 0, 1, 0, 1, 0, "the start point with one"},
  };
  for (const auto& row : rows) {
    step_.runFlag = row.runFlag;
    step_.planningFlag = row.failingSide;
    goal->endState = row.endState;
    goal->reqCandCount = row.candidates;
    goal->endLinkCounts[2] = 1;
    PATH_PutLe16(PATH_CurrentRoutePointArea->endLinks[1][PATH_POINT_ENDS_PER_SIDE].bytes + 4, row.entryWord);
    PATH_StartLinkConstraint = row.constraint;
    EXPECT_EQ(b->IsHandledCode(0x2101, 0, &side), row.answer) << row.shows;
  }
  PATH_StartLinkConstraint = PATH_NO_START_CONSTRAINT;
}

TEST_F(RouteBuilderTest, SixTollVariantsAndTheBestFitBecomesRouteZero) {
  PATH_MultiRoute* b = Make<PATH_MultiRoute>(2, 0x2201);
  input_.request.SetRequestWord(PATH_REQ_TOLL_CONSIDER_MASK | 1);
  input_.request.SetTollLimit(1000);
  script_.tolls = {{0, 1200}, {1, 800}, {2, 950}, {3, 1000}, {4, 990}, {5, 900}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  std::vector<std::string> loads;
  for (const std::string& l : script_.journal)
    if (l.rfind("load", 0) == 0) loads.push_back(l);
  EXPECT_EQ(loads, (std::vector<std::string>{"load 0 1 offset 32", "load 0 1 offset 48", "load 0 1 offset 40",
                                             "load 0 1 offset 36", "load 0 1 offset 34", "load 0 1 offset -5"}));
  // Each variant is searched without the two bits of point 0's condition, into its own slot.
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "flags 0 1 0x1"), 1);
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "flags 5 1 0x1"), 1);
  EXPECT_EQ(step_.planning.variantMode, 1);
  // Variant 3 (toll 1,000) fits the limit exactly: it is copied over slot 0 and marked.
  EXPECT_EQ(b->RouteCount(), 1);
  EXPECT_EQ(SlotMark(0), 103);
  EXPECT_EQ(SlotStatus(0) & PDM_STATUS_TOLL_VARIANT, PDM_STATUS_TOLL_VARIANT);

  // No variant found a route.
  script_.loads = std::deque<Load>(6, Load{0x1234});
  EXPECT_EQ(b->Search(&input_, result_), PATH_ERR_NO_VARIANT);
  EXPECT_EQ(b->RouteCount(), 0);
}

TEST_F(RouteBuilderTest, TheDetourMarksRouteZeroAndIsCompared) {
  PATH_DetourRoute* b = Make<PATH_DetourRoute>(2);
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(SlotStatus(0) & PDM_STATUS_DETOUR, PDM_STATUS_DETOUR);
  EXPECT_EQ(script_.journal.back(), "compare");
  // A failed search is not compared.
  script_.journal.clear();
  script_.loads = {Load{0x1234}};
  EXPECT_EQ(b->Search(&input_, result_), 0x1234);
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "compare"), 0);
}

TEST_F(RouteBuilderTest, AlternativeRoutesUnderFourConditionSteps) {
  PATH_RouteBuildA* b = Make<PATH_RouteBuildA>(2, 0x0001);
  // Steps ask for 2, 2, 1 and 1 routes; step 1 finds only one, so its second route is a copy of
  // route 0.
  script_.loads = {Load{0, 2}, Load{0, 1}, Load{0, 1}, Load{0, 1}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(b->RouteCount(), 6);
  std::vector<std::string> costs;
  for (const std::string& l : script_.journal)
    if (l.rfind("cost", 0) == 0) costs.push_back(l);
  EXPECT_EQ(costs, (std::vector<std::string>{"cost 0x1", "cost 0x2001", "cost 0x0", "cost 0x2"}));
  EXPECT_EQ(Loads(), (std::vector<std::string>{"load 0 2", "load 0 2", "load 0 1", "load 0 1"}));
  for (uint16_t slot : {0, 1, 2, 4, 5}) EXPECT_EQ(SlotMark(slot), 100 + slot) << slot;
  EXPECT_EQ(SlotMark(3), 100);  // the copy of route 0
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "flags 3 2 0x2001"), 2);
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "write 3"), 0);
}

TEST_F(RouteBuilderTest, AlternativeRoutesNeverCountMoreThanSix) {
  PATH_RouteBuildA* b = Make<PATH_RouteBuildA>(2);
  // Step 0 finds four routes (more than asked: step 1 is skipped), step 2 finds three where one was
  // asked: only two slots are left, and those two skip step 3.
  script_.loads = {Load{0, 4}, Load{0, 3}};
  ASSERT_EQ(b->Search(&input_, result_), 0);
  EXPECT_EQ(b->RouteCount(), 6);
  EXPECT_EQ(Loads(), (std::vector<std::string>{"load 0 2", "load 0 1"}));
  for (const std::string& l : script_.journal) {
    unsigned slot = 0;
    if (std::sscanf(l.c_str(), "write %u", &slot) == 1 || std::sscanf(l.c_str(), "flags %u", &slot) == 1) {
      EXPECT_LT(slot, 6u) << l;
    }
  }
  EXPECT_EQ(std::count(script_.journal.begin(), script_.journal.end(), "alternatives 4 2"), 1);
}

TEST_F(RouteBuilderTest, AlternativeRouteFailures) {
  struct {
    std::vector<Load> loads;
    std::map<uint16_t, int32_t> writes;
    int32_t result;
    uint16_t routes;
    const char* shows;
  } rows[] = {
      {{Load{0x100, 0}}, {}, 0x100, 0, "an abort ends the search"},
      {{Load{0x1234, 0}}, {}, 0x1234, 0, "the first step's failure is the search's"},
      {{Load{0, 2}, Load{0x1234, 0}, Load{0, 1}, Load{0, 1}}, {}, 0, 6, "a later step fills its routes with copies"},
      {{Load{0, 2}}, {{0, 0x1409}}, 0x1409, 0, "the first route cannot be written"},
      {{Load{0, 2}, Load{0, 2}, Load{0, 1}, Load{0, 1}}, {{3, 0x1409}}, 0, 6, "a later write stops its step's writes"},
  };
  for (const auto& row : rows) {
    PATH_RouteBuildA* b = Make<PATH_RouteBuildA>(2);
    script_.journal.clear();
    script_.loads = std::deque<Load>(row.loads.begin(), row.loads.end());
    script_.writeAnswers = row.writes;
    EXPECT_EQ(b->Search(&input_, result_), row.result) << row.shows;
    EXPECT_EQ(b->RouteCount(), row.routes) << row.shows;
  }
  // The copies of missing routes come from routes 0, 1, 2, ... in turn.
  PATH_RouteBuildA* b = Make<PATH_RouteBuildA>(2);
  script_.writeAnswers.clear();
  PATH_WorkStore work(area_);
  for (uint16_t slot = 0; slot < 3; ++slot) {
    PDM_RouteRecord* record = nullptr;
    ASSERT_EQ(work.GetSlot(slot, &record), 0u);
    PATH_PutLe16(record->GetGuideData(), static_cast<uint16_t>(200 + slot));
  }
  ASSERT_EQ(b->FillMissingRoutes(3, 5, 1, 0x0002), 0);
  EXPECT_EQ(SlotMark(3), 200);
  EXPECT_EQ(SlotMark(4), 201);
  EXPECT_EQ(SlotMark(5), 202);
  EXPECT_EQ(b->FillMissingRoutes(5, 6, 1, 0), PATH_ERR_ROUTE_COPY);  // there is no slot 6
}

TEST_F(RouteBuilderTest, ABuilderWithoutRoutePartsCannotStart) {
  PATH_InstalledRouteParts = nullptr;
  PATH_RouteBuildB b;
  EXPECT_EQ(b.Init(&heap_, area_, &step_, &abort_, &time_), PATH_ERR_NO_ROUTE_PARTS);
  EXPECT_EQ(b.Prepare(&input_), PATH_ERR_NO_ROUTE_PARTS);
}

}  // namespace
