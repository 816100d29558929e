// The parcel search of a section against a scripted engine step: the one-link section, the end
// lists and their marks, the engine's repeat, the result sections stored as search ends (forward,
// backward, settled), the failures, the section's cost parameters, and the work heap's peak with
// the parcel block given back before the network search.
#include "routeplan/path_parcel_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/rt_link_utils.h"
#include "routesearch/path_section_result.h"
#include "silent_engine.h"

namespace {

// One engine answer: its code, the result sections it writes into the view and whether it settled
// the section on its own.
struct Answer {
  int32_t code = 0;
  uint32_t sections = 0;
  uint16_t settled = 0;
};

// What the engine step was handed for one run.
struct Handed {
  int16_t mode;
  uint16_t flags;
  std::vector<PATH_LinkCandidate> start, goal;
  PATH_ResultBuffer* view;
  uint32_t goalOffset0;
};

class ScriptedEngine : public SilentEngine {
 public:
  void SetParcelCondition(PATH_SearchStep*, uint32_t c) override { condition = c; }
  int32_t RunParcelSearch(PATH_SearchStep* step, uint32_t[2]) override {
    const PATH_ParcelRequest& r = *step->planning.parcelRequest;
    seenCost = step->ends.costParam;
    handed.push_back({r.searchType, r.flags, {r.startList, r.startList + r.startCount},
                      {r.goalList, r.goalList + r.goalCount}, step->planning.resultView,
                      step->planning.candidateOffsets[1][0]});
    Answer a = answers.empty() ? Answer() : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    PATH_ResultBuffer* view = step->planning.resultView;
    view->Clear();
    for (uint32_t k = 0; k < a.sections && k < 16; ++k) {
      PATH_AccessEndRecord end{};
      end.bytes[12] = static_cast<uint8_t>(0x40 + k);  // a mark of the section in the id
      view->SetEndRecord(end);
      view->SetStartCandidate(static_cast<uint16_t>(k % 2));
      view->SetGoalCandidate(static_cast<uint16_t>(k == 0 ? 0 : 9));  // 9: beyond any list
      view->SetRouteWord(0xFE000000u | (0x123400u + k));
      view->CloseSection();
    }
    if (a.sections > 16) PATH_PutLe32(view->Block(), a.sections);
    step->planning.parcelSettled = a.settled;
    return a.code;
  }

  std::vector<Answer> answers;
  std::vector<Handed> handed;
  uint32_t condition = 0;
  const PATH_CostParam* seenCost = nullptr;  // the step's cost parameters at the last run
};

PATH_LinkCandidate Candidate(uint16_t id, uint16_t requestIndex, uint16_t toFoot) {
  PATH_LinkCandidate c{};
  c.parcelCode[0] = 0x11;
  c.parcelCode[1] = 0x22;
  c.footX = 100;
  c.footY = 200;
  c.linkId[0] = 0;
  c.linkId[1] = id;
  c.linkId[2] = 3;
  c.linkWord = 0x0800 | 0x0300 | 0x0010 | 0x2;  // class 2, level 1, kind 3, not side A
  c.candidateWord = static_cast<uint16_t>(0xC0FF | (requestIndex << 11));
  c.shapeRef = 5;
  c.lengthToFoot = toFoot;
  return c;
}

class ParcelSection : public ::testing::Test {
 protected:
  void SetUp() override {
    PATH_SearchEngine = &engine_;
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    ASSERT_EQ(forward_.Init(&heap_), 0);
    ASSERT_EQ(backward_.Init(&heap_), 0);
    ASSERT_EQ(section_.Init(&heap_, &step_, &forward_, &backward_), 0);
    input_.request.Clear();
    input_.request.SetPointCount(3);
    for (uint32_t p = 0; p < 3; ++p) {
      GEO_Pair at{139 * 921600 + static_cast<int32_t>(p) * 25600, 35 * 921600};
      input_.request.points[p].SetCoordinate(at);
      input_.request.points[p].SetPositionCount(2);
      input_.request.points[p].positions[0].SetCoordinate(at);
      input_.request.points[p].positions[1].SetCoordinate(GEO_Pair{at.longitude, at.latitude + 2560});
      PATH_RoutePoint_GetReqCands(p)[0].SetCoordinate(at);
    }
    for (uint32_t p = 0; p < 3; ++p) PATH_RoutePoint_GetEndFlags(p)->candIndex = 0xFFFF;
  }
  void TearDown() override {
    section_.ReleaseWorkBlock();
    PATH_FreeRoutePointArea();
    PATH_SearchEngine = nullptr;
  }
  void Links(uint32_t point, std::vector<PATH_LinkCandidate> links) {
    PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(point);
    set->count = static_cast<uint16_t>(links.size());
    for (size_t i = 0; i < links.size(); ++i) set->links[i] = links[i];
  }
  // Two different links at each end of section 1.
  void DifferentLinks() {
    Links(1, {Candidate(10, 0, 0), Candidate(11, 1, 0)});
    Links(2, {Candidate(20, 0, 0), Candidate(21, 1, 0)});
  }
  int32_t Run(uint16_t* count) { return section_.Run(1, input_, count); }

  ScriptedEngine engine_;
  PATH_HeapRef heap_;
  PATH_ResultBuffer forward_, backward_;
  PATH_SearchStep step_;
  PATH_ParcelSection section_;
  PATH_SearchInput input_;
};

TEST_F(ParcelSection, APieceOfTheLinkInAnotherParcelIsSearchedNotMeasuredAlongOnePiece) {
  // The pieces of a link cut by a parcel edge share its id; their foot lengths measure different
  // pieces, so no one-link section joins them.
  PATH_LinkCandidate a = Candidate(10, 2, 40), b = Candidate(10, 5, 100);
  b.parcelCode[0] = 0x12;
  Links(1, {a});
  Links(2, {b});
  uint16_t count = 0;
  Run(&count);
  EXPECT_FALSE(engine_.handed.empty()) << "the section's parcel search runs";
}

TEST_F(ParcelSection, OneLinkSectionRunsAlongTheLinkOrRefusesItsOneWay) {
  struct Row {
    const char* what;
    uint16_t startFoot, goalFoot;
    uint16_t oneWay;
    int32_t code;
    uint16_t direction;
    uint32_t length;
  } rows[] = {
      {"goal ahead", 40, 100, 0, 0, 0, 60},
      {"goal behind on a link refusing backward travel", 100, 40, 0x1000, PATH_ERR_SAME_LINK_AGAINST, 0, 0},
      {"goal behind", 100, 40, 0x2000, 0, 0x80, 60},
      {"goal ahead on a link refusing forward travel", 40, 100, 0x2000, PATH_ERR_SAME_LINK_AGAINST, 0, 0},
      {"the same foot on a one-way link: length 0", 70, 70, 0x1000, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PATH_LinkCandidate a = Candidate(10, 2, r.startFoot), b = Candidate(10, 5, r.goalFoot);
    a.linkWord |= r.oneWay;
    a.candidateWord |= 0x400;
    Links(1, {Candidate(9, 0, 0), a});
    Links(2, {b});
    *PATH_RoutePoint_GetRecord(1) = PATH_RoutePointState();
    uint16_t count = 9;
    ASSERT_EQ(Run(&count), r.code);
    EXPECT_TRUE(engine_.handed.empty());
    if (r.code != 0) continue;
    EXPECT_EQ(count, 1);
    const uint8_t* e = nullptr;
    uint16_t n = 0;
    ASSERT_TRUE(forward_.GetSectionLinks(0, &e, &n));
    ASSERT_EQ(n, 1);
    uint16_t code = 0;
    ASSERT_TRUE(KWI_EncodeScaled16(r.length, &code));
    const std::vector<uint8_t> want = {0,   0, 10, 0, 3, 0, static_cast<uint8_t>(0x02 | r.direction), 0x81,
                                       static_cast<uint8_t>(code), static_cast<uint8_t>((code >> 8) | 0x80),
                                       0x50, 0,  3, 0, 100, 0, 200, 0};
    EXPECT_EQ(std::vector<uint8_t>(e, e + 18), want);
    const uint8_t* marks = nullptr;
    ASSERT_TRUE(forward_.GetSectionLinkMarks(0, &marks));
    EXPECT_EQ(PATH_Le16(marks), 0xFFFF);
    uint16_t s = 0, g = 0;
    forward_.GetStartCandidate(0, &s), forward_.GetGoalCandidate(0, &g);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(g, 0);
    forward_.GetStartKind(0, &s), forward_.GetGoalKind(0, &g);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(g, 5);
    const PATH_RoutePointState& st = *PATH_RoutePoint_GetRecord(1);
    EXPECT_EQ(st.endState, PATH_END_STATE_SETTLED);
    EXPECT_EQ(st.results[1].count, 1);
    EXPECT_EQ(st.results[1].flag, 1);
  }
}

TEST_F(ParcelSection, EndListsFollowTheEndFlags) {
  struct Row {
    const char* what;
    uint16_t flags, index;
    std::vector<uint16_t> kept;  // link ids kept at point 1
    int32_t code;
  } rows[] = {
      {"only the flagged candidate", 0x2000, 1, {11}, 0},
      {"only the flagged candidate, none has it", 0x2000, 4, {}, PATH_ERR_NO_CANDIDATE},
      {"all but the flagged", 0x4000, 1, {10, 12}, 0},
      {"all but the flagged, none left", 0x4000, 0, {}, PATH_ERR_NO_CANDIDATE},
      {"all, the flagged marked", 0x8000, 2, {10, 11, 12}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.flags == 0x4000 && r.index == 0)
      Links(1, {Candidate(10, 0, 0)});
    else
      Links(1, {Candidate(10, 0, 0), Candidate(11, 1, 0), Candidate(12, 2, 0)});
    *PATH_RoutePoint_GetEndFlags(1) = {r.flags, r.index, 0xFFFF};
    PATH_ParcelEndList list;
    ASSERT_EQ(section_.BuildEndList(1, &list), r.code);
    std::vector<uint16_t> kept;
    for (uint16_t i = 0; i < list.count; ++i) {
      kept.push_back(list.links[i].linkId[1]);
      bool chosen = ((list.links[i].candidateWord >> 11) & 7) == r.index;
      EXPECT_EQ(list.links[i].sideWord, chosen ? ((r.flags & 0x8000) ? 0x801 : 0x401) : 0) << i;
    }
    EXPECT_EQ(kept, r.kept);
  }
  // A side word with a bit at or above 0x1000 keeps its own direction: only bit 0 is added.
  PATH_LinkCandidate c = Candidate(10, 0, 0);
  c.sideWord = 0x2000;
  PATH_ParcelSection::MarkChosen(&c, 0x8000);
  EXPECT_EQ(c.sideWord, 0x2001);
}

TEST_F(ParcelSection, OffsetsAreTheDistanceToTheRequestCandidate) {
  input_.request.SetRequestWord(0);
  DifferentLinks();
  PATH_LinkCandidate far = Candidate(20, 1, 0), free = Candidate(21, 1, 0), unknown = Candidate(22, 5, 0);
  free.candidateWord |= 0x400;
  Links(2, {far, free, unknown});
  engine_.answers = {{0, 0, 1}};
  uint16_t count = 0;
  ASSERT_EQ(Run(&count), 0);
  uint32_t metres = 0;
  ASSERT_EQ(GEO_Distance(input_.request.points[2].GetCoordinate(), input_.request.points[2].positions[1].GetCoordinate(),
                         &metres), 0);
  EXPECT_GT(metres, 0u);
  EXPECT_EQ(section_.RequestOffset(2, far), metres);
  EXPECT_EQ(section_.RequestOffset(2, free), 0u);
  EXPECT_EQ(section_.RequestOffset(2, unknown), 0u);
  EXPECT_EQ(section_.RequestOffset(3, far), 0u) << "beyond the request's points";
  EXPECT_EQ(engine_.handed.at(0).goalOffset0, metres);
}

TEST_F(ParcelSection, ForwardThenBackwardResultsBecomeSearchEndsOfBothPoints) {
  DifferentLinks();
  PATH_RoutePoint_GetRecord356(1)->links[0].sideWord = 0x1000;
  engine_.answers = {{0, 2, 0}, {0, 3, 0}};
  uint16_t count = 0;
  ASSERT_EQ(Run(&count), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(engine_.handed.size(), 2u);
  const Handed& f = engine_.handed[0];
  const Handed& b = engine_.handed[1];
  EXPECT_EQ(f.mode, 1);
  EXPECT_EQ(f.view, &forward_);
  EXPECT_EQ(f.start.at(0).linkId[1], 10);
  EXPECT_EQ(f.start[0].linkWord & 0xC000, 0x8000) << "a start with side word 0x1000";
  EXPECT_EQ(b.mode, 2);
  EXPECT_EQ(b.view, &backward_);
  EXPECT_EQ(b.start.at(0).linkId[1], 20) << "the goal end starts the backward run";
  EXPECT_EQ(b.goal.at(0).linkWord & 0xC000, 0x4000) << "the same candidate as goal";
  EXPECT_EQ(engine_.condition, input_.request.GetCondition(1));
  // Forward results: point 1, side 0; backward: point 2, side 1.
  const PATH_RoutePointState& p1 = *PATH_RoutePoint_GetRecord(1);
  const PATH_RoutePointState& p2 = *PATH_RoutePoint_GetRecord(2);
  EXPECT_EQ(p1.ends[1].count, 2);
  EXPECT_EQ(p1.results[1].count, 2);
  EXPECT_EQ(p2.ends[2].count, 3);
  EXPECT_EQ(p2.ends[0].count, 3);
  EXPECT_EQ(p2.results[2].count, 3);
  const PATH_SearchEnd* ends = PATH_RoutePoint_SearchEndAt(1, 2);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(ends[k].candidate.linkId[0], 0x40 + k) << "the end record copied";
    EXPECT_EQ(ends[k].candidate.linkAddress, 0x123400u + k) << "the route word's 25 bits";
  }
  // Kinds from the engine's own lists: start candidate k % 2, goal candidate 0 or none.
  uint16_t kind = 9;
  backward_.GetStartKind(1, &kind);
  EXPECT_EQ(kind, 1);
  backward_.GetGoalKind(1, &kind);
  EXPECT_EQ(kind, 0);
}

TEST_F(ParcelSection, SettledRunsStoreOnlyTheirCountAndState) {
  DifferentLinks();
  engine_.answers = {{0, 1, 1}};
  uint16_t count = 0;
  ASSERT_EQ(Run(&count), 0);
  EXPECT_EQ(engine_.handed.size(), 1u) << "settled forward: no backward run";
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->endState, PATH_END_STATE_SETTLED);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->results[1].flag, 1);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->ends[1].count, 0);
  // Settled only by the backward run: its sections are copied over the forward view, point 1 side 0.
  *PATH_RoutePoint_GetRecord(1) = PATH_RoutePointState();
  engine_.handed.clear();
  engine_.answers = {{0, 0, 0}, {0, 2, 1}};
  ASSERT_EQ(Run(&count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(forward_.GetSectionCount(), 2u);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->endState, PATH_END_STATE_SETTLED);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->results[1].count, 2);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(2)->results[2].count, 0);
}

TEST_F(ParcelSection, EngineFailures) {
  struct Row {
    const char* what;
    std::vector<Answer> answers;
    int32_t code;
    size_t runs;
    uint16_t failedSide;
    uint16_t retryFlags;  // flags of the last run
  } rows[] = {
      {"0xF01A twice: the second is returned", {{0xF01A}, {0xF01A}}, 0xF01A, 2, 0, 1},
      {"0xF01A once, then results", {{0xF01A}, {0, 1, 1}}, 0, 2, 0xFFFF, 1},
      {"the same link found by the engine passes on", {{0xF00A}}, 0xF00A, 1, 0xFFFF, 0},
      {"a backward failure marks side 1", {{0, 0, 0}, {0x200B}}, 0x200B, 2, 1, 0},
      {"17 result sections", {{0, 17, 0}}, PATH_ERR_TOO_MANY_RESULTS, 1, 0xFFFF, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DifferentLinks();
    *PATH_RoutePoint_GetRecord(1) = PATH_RoutePointState();
    step_.planningFlag = 0xFFFF;
    engine_.handed.clear();
    engine_.answers = r.answers;
    uint16_t count = 0;
    EXPECT_EQ(Run(&count), r.code);
    ASSERT_EQ(engine_.handed.size(), r.runs);
    EXPECT_EQ(engine_.handed.back().flags & 1, r.retryFlags);
    EXPECT_EQ(step_.planningFlag, r.failedSide);
    if (r.code == PATH_ERR_TOO_MANY_RESULTS) {
      EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->ends[0].count, 0);
      EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->results[1].count, 0);
    }
  }
}

// The section object lives on the work heap for its own search only; the network search after it
// takes its memory from the same heap and must still find the cost parameters it was given.
TEST_F(ParcelSection, TheStepGetsItsEarlierCostParametersBackWhenTheSectionGoes) {
  DifferentLinks();
  section_.ReleaseWorkBlock();
  PATH_CostParam outer;
  for (PATH_CostParam* before : {&outer, static_cast<PATH_CostParam*>(nullptr)}) {
    SCOPED_TRACE(before == nullptr ? "none before" : "the builder's before");
    *PATH_RoutePoint_GetRecord(1) = PATH_RoutePointState();
    step_.ends.costParam = before;
    engine_.answers = {{0, 1, 1}};
    engine_.seenCost = nullptr;
    {
      PATH_ParcelSection section;
      ASSERT_EQ(section.Init(&heap_, &step_, &forward_, &backward_), 0);
      uint16_t count = 0;
      ASSERT_EQ(section.Run(1, input_, &count), 0);
      ASSERT_NE(engine_.seenCost, nullptr);
      EXPECT_NE(engine_.seenCost, before) << "the parcel search runs with the section's own";
      EXPECT_EQ(step_.ends.costParam, engine_.seenCost);
    }
    EXPECT_EQ(step_.ends.costParam, before);
  }
  // A section that never ran leaves the step's parameters alone.
  step_.ends.costParam = &outer;
  { PATH_ParcelSection idle; }
  EXPECT_EQ(step_.ends.costParam, &outer);
}

TEST(SectionCost, ConditionWordSetsPresetSwitchesAndMode) {
  PATH_SearchRequest request;
  request.Clear();
  struct Row {
    uint16_t condition;
    uint16_t weight0, weight1;
    uint32_t switchA, switchB;  // as the block keeps them: 0 on
    uint16_t mode;
  } rows[] = {
      {0x0000, 78, 10, 0, 0, 1},
      {0x0001, 25, 75, 0, 0, 1},
      {0x0003, 80, 10, 0, 0, 1},  // preset 0 by level 0 + 1
      {0x2002, 50, 5, 1, 0, 1},
      {0x8000, 78, 10, 0, 1, 1},
      {0x0800, 78, 10, 0, 0, 2},
      {0x0400, 78, 10, 0, 0, 0},
      {0x0C00, 78, 10, 0, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.condition);
    PATH_CostParam cost;
    cost.weight0 = 1;
    PATH_CostParam_SetFromPoint(&cost, r.condition, request);
    EXPECT_EQ(cost.weight0, r.weight0);
    EXPECT_EQ(cost.weight1, r.weight1);
    EXPECT_EQ(cost.switchA, r.switchA);
    EXPECT_EQ(cost.switchB, r.switchB);
    EXPECT_EQ(cost.mode, r.mode);
  }
  // Kind 3 reads the request's preset and level words.
  uint8_t* raw = reinterpret_cast<uint8_t*>(&request);
  PATH_PutLe16(raw + PATH_REQUEST_PRESET_WORD, 1);
  PATH_PutLe16(raw + PATH_REQUEST_LEVEL_WORD, 4);
  PATH_CostParam cost;
  PATH_CostParam_SetFromPoint(&cost, 3, request);
  EXPECT_EQ(cost.weight0, 0);
  EXPECT_EQ(cost.weight1, 100);
}

TEST(SectionCost, TheParcelBlockMustGoBeforeTheNetworkSearchMemory) {
  PATH_HeapRef heap;
  ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
  ASSERT_EQ(PATH_AllocRoutePointArea(&heap), 0);
  std::vector<void*> held;
  auto take = [&](uint32_t size) {
    void* p = nullptr;
    if (heap.Alloc(&p, size) != 1) return false;
    held.push_back(p);
    return true;
  };
  ASSERT_TRUE(take(PATH_RUNNER_AREA_SIZE));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(take(44160)) << "section route buffer " << i;
  ASSERT_TRUE(take(482360)) << "section search block";
  PATH_ResultBuffer forward, backward;
  ASSERT_EQ(forward.Init(&heap), 0);
  ASSERT_EQ(backward.Init(&heap), 0);
  PATH_SearchStep step;
  PATH_ParcelSection section;
  ASSERT_EQ(section.Init(&heap, &step, &forward, &backward), 0);
  void* network = nullptr;
  EXPECT_EQ(heap.Alloc(&network, PATH_SEARCH_MEMORY_SIZE), 0) << "both peaks at once do not fit";
  section.ReleaseWorkBlock();
  ASSERT_EQ(heap.Alloc(&network, PATH_SEARCH_MEMORY_SIZE), 1);
  EXPECT_TRUE(take(35302) && take(35302) && take(51200)) << "the driver's buffers beside it";
  heap.Free(network);
  for (void* p : held) heap.Free(p);
  PATH_FreeRoutePointArea();
  // Without room for the work block the section cannot start.
  PATH_HeapRef closed;
  EXPECT_EQ(section.Init(&closed, &step, &forward, &backward), PATH_ERR_WORK_HEAP);
}

}  // namespace

namespace {

// End distances along drawn roads (one metre per local unit).
class EndDistances : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
  }
  void TearDown() override {
    PATH_FreeRoutePointArea();
    heap_.Close();
    ParcelFixture::TearDown();
  }
  // Record 0: five points 100 m apart, point 2 a node, the last carrying an extra 7 m.
  // Record 1: three points, no node, no extra length.
  PF_Grid Grid() {
    PF_Link a = PF_Road(100, {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}});
    a.points[2].flags = 0x20;
    a.points[4].boundary = true;
    a.points[4].o0 = 7;
    PF_Link b = PF_Road(200, {{0, 50}, {100, 50}, {200, 50}});
    PF_Record r;
    r.blocks = {PF_Block{false, 0x7, {a, b}}};
    PF_Grid g;
    g.parcels[{1, 1}].record = r;
    return g;
  }
  PATH_LinkCandidate End(uint32_t record, uint32_t point, bool candidate, uint16_t linkWord = 0,
                         uint16_t attribute = 0) {
    PATH_LinkCandidate c{};
    c.parcelCode[0] = Code(1, 1).latWord;
    c.parcelCode[1] = Code(1, 1).lonWord;
    c.linkWord = linkWord;
    c.netAttribute = attribute;
    c.candidateWord = candidate ? 0xC0FF : 0xC0F0;
    c.linkAddress = rtMakePosition(0, record, point);
    return c;
  }
  void Ends(uint16_t side, const std::vector<PATH_LinkCandidate>& ends) {
    PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(1);
    s->ends[1 + side].count = static_cast<uint16_t>(ends.size());
    s->ends[0].count = static_cast<uint16_t>(s->ends[1].count + s->ends[2].count);
    for (size_t j = 0; j < ends.size(); ++j) PATH_RoutePoint_SearchEndAt(side, 1)[j].candidate = ends[j];
  }
  PATH_HeapRef heap_;
};

constexpr uint32_t kUnknown = 0xFFFFFFFFu;

TEST_F(EndDistances, WalksEndAtNodesAndAtLinkEndsWithTheirExtraLength) {
  ASSERT_TRUE(Load(Grid()));
  Ends(0, {End(0, 1, true), End(0, 2, true), End(0, 2, false, 0x8000), End(0, 2, false), End(1, 0, true)});
  PATH_ComputeEndDistances(1);
  struct Want {
    uint32_t forward, backward;
  } want[] = {
      {0, kUnknown},    // candidate in segment 1: ahead point 2 is a node; behind, point 0 has no extra
      {107, 0},         // candidate in segment 2: to the end with its 7 m; point 2 itself is a node
      {107, 100},       // section end moved up to point 3
      {100, kUnknown},  // section end moved down to point 1
      {kUnknown, kUnknown},  // the last point without an extra length; point 0 likewise
  };
  const PATH_EndDistance* d = PATH_RoutePoint_DistanceAt(0, 1);
  for (size_t j = 0; j < std::size(want); ++j) {
    EXPECT_EQ(d[j].forward, want[j].forward) << j;
    EXPECT_EQ(d[j].backward, want[j].backward) << j;
  }
}

// A road cut by two parcel edges is one record per parcel; a segment cut by an edge has its id in
// both pieces beside it. A stretch of the road's ids is measured over every piece it runs.
TEST_F(EndDistances, AStretchOfLinkIdsIsMeasuredOverThePiecesOfItsRoad) {
  ASSERT_TRUE(Load(PF_RoadOverThreeParcels()));
  struct Row {
    uint32_t first;
    uint16_t count;
    uint32_t metres;
  } rows[] = {
      {1001, 3, 5192},  // over all three pieces
      {1000, 2, 2096},  // westwards only
      {1002, 2, 3596},  // eastwards only
      {1002, 1, 1000},  // the middle piece alone
      {1003, 2, kUnknown},  // past the road's end
      {1001, 0, kUnknown},
  };
  const PATH_LinkCandidate c = End(0, 1, false);
  for (const Row& r : rows)
    EXPECT_EQ(PATH_LinkRangeMetres(c, r.first, r.count), r.metres) << r.first << " + " << r.count;
}

TEST_F(EndDistances, ASeventeenthRecordEndsTheTable) {
  ASSERT_TRUE(Load(Grid()));
  std::vector<PATH_LinkCandidate> side0, side1;
  for (uint16_t k = 0; k < 16; ++k) side0.push_back(End(0, 2, true, 0, k));  // 16 distinct cache keys
  side1 = {End(0, 2, true, 0, 16), End(0, 2, true, 0, 0)};
  Ends(0, side0);
  Ends(1, side1);
  PATH_ComputeEndDistances(1);
  EXPECT_EQ(PATH_RoutePoint_DistanceAt(0, 1)[15].forward, 107u);
  EXPECT_EQ(PATH_RoutePoint_DistanceAt(1, 1)[0].forward, kUnknown);
  EXPECT_EQ(PATH_RoutePoint_DistanceAt(1, 1)[1].forward, kUnknown) << "the rest of the side keeps unknown";
  // Only side 1: its table alone is handled, every entry found again.
  PATH_RoutePoint_GetRecord(1)->ends[1].count = 0;
  PATH_RoutePoint_DistanceAt(1, 1)[1] = {1, 1};
  PATH_ComputeEndDistances(1);
  EXPECT_EQ(PATH_RoutePoint_DistanceAt(1, 1)[1].forward, 107u);
}

}  // namespace
