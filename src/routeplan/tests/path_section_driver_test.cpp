// The bidirectional section driver over a network block written from a drawn map: the end tables it
// builds from the route points' search-end links, and its phases with the engine's answers scripted
// through a recording engine and the regions served by a recording region source.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "mapwriter/kwi_netblock.h"
#include "parcel_fixture.h"
#include "silent_engine.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_bi_section.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_section_result.h"

namespace {

// A packed record's field by value: gtest binds its arguments to references.
template <typename T>
T Val(T v) {
  return v;
}

const char* kRoad = R"(
origin 139.01 35.01
spacing 100
grid
  a---b---c
end
road national : a b c
)";

// Regions by network attribute. A region's corner bytes place its rectangle: regions with the same
// byte overlap, others do not.
class RecordingRegions : public PATH_NetworkRegionsIf {
 public:
  struct Region {
    uint8_t corner = 0;
    uint16_t count = 0;  // the attribute one level up
  };
  bool LoadRegion(uint16_t, uint16_t level, uint16_t attribute, PATH_LoadedRegion* out) override {
    loads.push_back({level, attribute});
    auto it = regions.find(attribute);
    if (it == regions.end()) return false;
    Fill(it->second, out);
    return true;
  }
  bool LoadRegionUp(const PATH_LoadedRegion& below, PATH_LoadedRegion* out) override {
    ++upLoads;
    if (!joinRegion) return false;
    Fill({0x40, 0}, out);
    out->ends.regionId = static_cast<uint16_t>(below.ends.regionId + 100);
    return true;
  }
  void ReleaseRegion(PATH_LoadedRegion*) override { ++releases; }
  void Fill(const Region& r, PATH_LoadedRegion* out) {
    records.emplace_back(14, r.corner);
    PATH_PutLe16(records.back().data() + 12, r.count);
    out->data.selected = KWI_BlockView(records.back().data(), records.back().size());
    out->ends = *end;
    out->levelCount = levelCount;
  }

  std::map<uint16_t, Region> regions;
  std::deque<std::vector<uint8_t>> records;
  const PATH_EndLinkRegion* end = nullptr;
  uint16_t levelCount = 0;
  bool joinRegion = true;
  std::vector<std::pair<uint16_t, uint16_t>> loads;  // (level, attribute)
  int upLoads = 0, releases = 0;
};

// The engine's network searches: one-sided searches (mode bit 0) and joins answer from their own
// scripts (the last answer repeats); a successful one-sided search leaves its end table in the work
// area.
class RecordingEngine : public SilentEngine {
 public:
  struct Run {
    uint16_t mode;
    uint32_t side;
    uint8_t repeat;
    uint16_t startAttribute;  // the side's attribute pair entry as the driver set it up
    uint16_t lastSectionCount;  // the count word of the section list's last region
    const void* endSets[2];     // the stored end sets the search was given
  };
  int32_t RunSearch(PATH_SearchStep* step, uint32_t, uint16_t*) override {
    const bool oneSided = (step->ends.mode & PATH_MODE_ONE_SIDED) != 0;
    uint16_t attribute = 0;
    if (driver != nullptr) attribute = driver->Attribute(driver->LevelIndex(), step->setting.side != 0 ? 1 : 0);
    const PATH_SectionTable& sections = PATH_SectionList::Table();
    const uint16_t last = sections.count > 0 ? sections.entries[sections.count - 1].recordCount : 0xFFFF;
    runs.push_back({step->ends.mode, step->setting.side, step->planning.repeat, attribute, last,
                    {step->ends.endSets[0], step->ends.endSets[1]}});
    std::deque<int32_t>& script = oneSided ? oneSidedAnswers : joinAnswers;
    int32_t code = script.empty() ? 0 : script.front();
    if (script.size() > 1) script.pop_front();
    if (oneSided && code == 0) std::memcpy(step->ends.output, &found, sizeof found);
    return code;
  }

  int Count(bool oneSided) const {
    int n = 0;
    for (const Run& r : runs) n += ((r.mode & PATH_MODE_ONE_SIDED) != 0) == oneSided;
    return n;
  }

  std::deque<int32_t> oneSidedAnswers, joinAnswers;
  PATH_EndTable found{};
  std::vector<Run> runs;
  const PATH_BiSectionSearch* driver = nullptr;
};

class SectionDriver : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Grid g;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) g.parcels[{c, r}].record.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}})}}};
    ASSERT_TRUE(Load(g));
    std::string error;
    ASSERT_TRUE(PF_NetBlockOfMap(kRoad, &words_, &error)) << error;
    region_.net.block = KWI_BlockView(words_.data(), 2 * words_.size());
    region_.regionId = 7;
    region_.nodeKey = 0xFFFF;
    regions_.end = &region_;
    regions_.regions = {{10, {0x01, 30}}, {20, {0x02, 40}}, {21, {0x03, 41}}, {22, {0x04, 42}}, {30, {0x01, 50}}, {40, {0x05, 60}}, {41, {0x06, 70}}};
    PATH_NetworkRegions = &regions_;
    engine_.driver = &search_.Driver();
    PATH_SearchEngine = &engine_;
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    ASSERT_EQ(search_.Init(&heap_, &step_, &abort_), 0u);
    step_.planning.heap = &heap_;
    PointEnds(0, 0, 10);
    PointEnds(1, 1, 20);
  }
  void TearDown() override {
    PATH_SearchEngine = nullptr;
    PATH_NetworkRegions = nullptr;
    PATH_FreeRoutePointArea();
    ParcelFixture::TearDown();
  }
  // One search end on link b-c for a point's side, and the point's network attribute.
  void PointEnds(uint16_t point, uint16_t side, uint16_t attribute, uint16_t status = 0) {
    PATH_SearchEnd e{};
    e.candidate.parcelCode[0] = Code(1, 1).latWord;
    e.candidate.parcelCode[1] = Code(1, 1).lonWord;
    e.candidate.footX = 100;
    e.candidate.footY = 200;
    const uint32_t number = KWW_NetLinkStartId(1);
    e.candidate.linkId[0] = static_cast<uint16_t>(number >> 16);
    e.candidate.linkId[1] = static_cast<uint16_t>(number);
    e.candidate.candidateWord = 0xC0FF;
    e.status = status;
    PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(point);
    s->ends[1 + side].count = 1;
    s->ends[0].count = 1;
    s->netAttribute = attribute;
    PATH_RoutePoint_SearchEndAt(side, point)[0] = e;
  }
  // A table of n records of the given region keys, in the engine's layout.
  static void Table(PATH_EndTable* t, std::vector<uint16_t> keys) {
    std::memset(t, 0, sizeof *t);
    t->head.routeCount = static_cast<uint16_t>(keys.size());
    for (size_t k = 0; k < keys.size() && k < 32; ++k) t->records[k].blockNo = keys[k];
  }
  PATH_EndTable& Extraction(int side) {
    return *reinterpret_cast<PATH_EndTable*>(search_.Driver().ExtractionBuffer(side));
  }
  AL_Status Search(uint16_t section = 0) { return PATH_SearchSection(&search_, section); }
  // A parcel-search result buffer holding one closed section of the given link count and totals.
  bool OneSection(PATH_ResultBuffer* view, uint16_t links, const PATH_AccessSummary& summary) {
    if (view->Init(&heap_) != 0) return false;
    uint16_t left = 0;
    view->NextLinkSlot(&left);
    view->SetPendingLinks(links);
    view->SetSummary(summary);
    return view->CloseSection();
  }

  std::vector<uint16_t> words_;
  PATH_EndLinkRegion region_;
  RecordingRegions regions_;
  RecordingEngine engine_;
  PATH_HeapRef heap_;
  PATH_CtrlSearchStep step_;
  uint8_t abort_ = 0;
  PATH_SectionSearch search_;
};

TEST_F(SectionDriver, EndTablesFromTheSearchEndLinks) {
  PATH_RoutePointState* goal = PATH_RoutePoint_GetRecord(1);
  goal->ends[2].count = 1;
  PATH_RoutePoint_SearchEndAt(1, 1)[0].status = 2;
  PATH_BiSectionSearch& d = search_.Driver();
  d.SetSectionValues(100, 500, 0, nullptr);
  ASSERT_EQ(d.SetupEnds(0, 2, 10, 20), 0u);
  EXPECT_EQ(d.Attribute(0, 0), 10u);
  EXPECT_EQ(d.Attribute(0, 1), 20u);
  EXPECT_EQ(d.LevelIndex(), 0u);  // the goal region's level count
  for (uint16_t side = 0; side < 2; ++side) {
    const PATH_EndTable& t = d.EndTable(side);
    ASSERT_EQ(Val(t.head.routeCount), 2u) << side;  // the link joins two entries, one each way
    EXPECT_EQ(Val(t.head.passBlock), 7u);
    for (int k = 0; k < 2; ++k) {
      const PATH_RouteHeader& r = t.records[k];
      EXPECT_EQ(Val(r.blockNo), 0xFFFFu);
      EXPECT_EQ(Val(r.startLinkEnd), KWW_NetLinkStartId(1)) << side << k;
      EXPECT_EQ(Val(r.endNodePos[0]), 100u);
      EXPECT_EQ(Val(r.endNodePos[1]), 200u);
      EXPECT_EQ(Val(r.arrivingSlot), 0xC0FFu) << "the end's section word: a link candidate's";
      EXPECT_EQ((Val(r.recordFlags) & PATH_ER_STATUS_BIT1) != 0, side == 1) << side << k;
      EXPECT_EQ(Val(r.firstValue), side == 0 ? 100u : 500u);  // no parcel-section result: v = 0
    }
    EXPECT_NE(Val(t.records[0].nodeNo), Val(t.records[1].nodeNo));
  }
  // A missing network entry or a region that cannot be loaded.
  EXPECT_EQ(d.SetupEnds(0, 2, 0xFFFF, 20), PATH_ERR_SECTION_NO_ENTRY);
  EXPECT_EQ(d.SetupEnds(0, 2, 10, 99), PATH_ERR_SECTION_NO_ENTRY);
  PATH_RoutePoint_GetRecord(1)->ends[0].count = PATH_RoutePoint_GetRecord(1)->ends[2].count = 0;
  EXPECT_EQ(d.SetupEnds(0, 2, 10, 20), PATH_ERR_END_NOT_IN_REGION);  // the end-link code comes through
}

TEST_F(SectionDriver, AnEndFromAParcelSectionResultCarriesItsTotals) {
  PATH_ResultBuffer view;
  ASSERT_TRUE(OneSection(&view, 3, {/*routeCost*/ 7, /*length*/ 1000, /*flaggedLength*/ 40, /*endFactor*/ 50, 0, 0}));
  PATH_RoutePoint_GetRecord(0)->results[1] = {1, 0};
  PATH_RoutePoint_SearchEndAt(0, 0)[0].candidate.candidateWord = 0x8000;  // result section 0, along its link
  PATH_ResultBuffer* views[2] = {&view, nullptr};
  PATH_BiSectionSearch& d = search_.Driver();
  d.SetSectionValues(100, 500, 0, views);
  ASSERT_EQ(d.SetupEnds(0, 2, 10, 20), 0u);
  const PATH_EndTable& t = d.EndTable(0);
  ASSERT_GE(Val(t.head.routeCount), 1u);
  bool seen = false;
  for (uint16_t k = 0; k < t.head.routeCount; ++k) {
    const PATH_RouteHeader& r = t.records[k];
    if ((r.recordFlags & (PATH_ER_IN_SECTION | PATH_ER_OWN_SECTION)) == 0) continue;
    seen = true;
    EXPECT_EQ(Val(r.arrivingSlot), 0x8000u) << "the end's section word";
    EXPECT_GE(Val(r.distance), 1000u);
    EXPECT_EQ(Val(r.firstValue), 100u + 1000u * 9 / 50);
  }
  EXPECT_TRUE(seen) << "an entry whose exits were checked lies inside the section";
}

// A goal whose access route leaves the network where its end link begins (link word 0x8000 at the
// link's first number) has the end's own restriction: one record, flag 128, whose mask holds the
// exits the access route cannot be reached from. It is no plain start for the engine, which then
// needs the record's arriving-slot word valid (bit 15), or it drops the side's only record unsearched
// (0x2101). The word is the end's section word, which carries bit 15 for an end along its link and
// bit 14 for one against it; its bits 4-7 name the parcel-section result whose counts the one-sided
// search's records take on. The engine starts such a record at the record's cost, which must then
// hold the access route's cost (a free start drew a far request onto a detour 1.65 times its
// shortest way).
TEST_F(SectionDriver, AnEndWithItsOwnRestrictionGivesARecordTheEngineCanStartFrom) {
  PATH_ResultBuffer view;
  ASSERT_TRUE(OneSection(&view, 5, {7, 300, 0, 100, 0, 0}));
  PATH_RoutePoint_GetRecord(1)->results[2] = {1, 0};
  PATH_SearchEnd& end = PATH_RoutePoint_SearchEndAt(1, 1)[0];
  end.candidate.linkWord = 0x8000;
  end.candidate.candidateWord = 0x8000;  // result section 0, along its link
  PATH_ResultBuffer* views[2] = {nullptr, &view};
  search_.SetSectionValues(nullptr, 0, 0, views);
  PATH_BiSectionSearch& d = search_.Driver();
  d.SetSectionValues(0, 0, 0, views);
  ASSERT_EQ(d.SetupEnds(0, 2, 10, 20), 0u);
  const PATH_EndTable& t = d.EndTable(1);
  ASSERT_EQ(Val(t.head.routeCount), 1u);
  const PATH_RouteHeader& r = t.records[0];
  EXPECT_EQ(Val(r.recordFlags) & PATH_ER_OWN_SECTION, PATH_ER_OWN_SECTION);
  PATH_SearchConditions c;
  c.stageLimit = 2;
  EXPECT_FALSE(PATH_IsPlainStart(r.recordFlags, c));
  EXPECT_EQ(Val(r.arrivingSlot), 0x8000u) << "valid: a word the engine takes";
  EXPECT_GE(Val(r.distance), 300u);
  // Such a start costs the engine the record's cost: its access route's, not nothing.
  EXPECT_EQ(Val(r.cost), 7u);

  // The one-sided search from it: its record continues this one and takes on its section's links.
  Table(&engine_.found, {9});
  engine_.found.records[0].startRecord = 0;
  engine_.found.records[0].linkCount = 4;
  engine_.joinAnswers = {PATH_SEARCH_NO_ROUTE_C};
  EXPECT_EQ(Search(), 0u);
  EXPECT_EQ(Val(d.EndTable(1).records[0].linkCount), 4u + 5u);
}

TEST_F(SectionDriver, EqualAttributesTakeTheShortcutOnceAndARepeatedJoinEnds) {
  PointEnds(1, 1, 10);
  engine_.joinAnswers = {0};
  ASSERT_EQ(Search(), 0u);
  ASSERT_EQ(engine_.runs.size(), 1u);  // only the join
  EXPECT_EQ(engine_.runs[0].mode & PATH_MODE_ONE_SIDED, 0);
  EXPECT_EQ(search_.GetStatus(), PATH_SectionSearch::kFound);

  // A join that asks to be repeated every time: the shortcut is not taken again, the one-sided
  // searches run before every further join, and the ninth join ends the run with its answer.
  engine_.runs.clear();
  engine_.joinAnswers = {PATH_SEARCH_JOIN_AGAIN};
  EXPECT_EQ(Search(), PATH_SEARCH_JOIN_AGAIN);
  EXPECT_EQ(engine_.Count(false), 9);
  EXPECT_EQ(engine_.Count(true), 2 * 8);
  EXPECT_EQ(search_.GetStartEndCount(), 1u);
  EXPECT_EQ(search_.GetGoalEndCount(), 1u);
}

TEST_F(SectionDriver, ASideRetriedFromEveryUntriedStartIsThenLeftAsItStands) {
  engine_.oneSidedAnswers = {PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED,
                             PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED,
                             PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED, PATH_SEARCH_RETRY_UNTRIED, 0};
  Table(&engine_.found, {5});
  // Three distinct starts in the side's extraction buffer, one of them twice.
  Table(&Extraction(0), {20, 21, 20, 22});
  // Side 0 has no region at the next level, so the join cannot be set up.
  EXPECT_EQ(Search(), PATH_ERR_SECTION_NO_ENTRY);
  ASSERT_EQ(engine_.Count(true), 10);  // 9 on side 0, then side 1 once
  std::vector<uint16_t> starts;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(engine_.runs[i].side, 0u) << i;
    starts.push_back(engine_.runs[i].startAttribute);
  }
  EXPECT_EQ(starts, (std::vector<uint16_t>{10, 20, 21, 22, 22, 22, 22, 22, 22}));
  EXPECT_EQ(engine_.runs[9].side, 1u);
  EXPECT_EQ(search_.Driver().TriedCount(0), 0u);  // cleared when the level index grew
  EXPECT_EQ(search_.GetStartEndCount(), 0u);        // side 0 never stored a result
  EXPECT_EQ(search_.GetGoalEndCount(), 1u);
  EXPECT_EQ(engine_.Count(false), 0);
}

TEST_F(SectionDriver, TheRetryModesOfAOneSidedSearch) {
  struct Case {
    const char* what;
    int32_t first;
    uint8_t repeat;          // of the retry
    uint16_t attribute;      // the side's attribute for the retry
    size_t extraTableRecords;  // the side's end table for the retry
  } cases[] = {
      {"0x201E: the extraction buffer's first start", PATH_SEARCH_RETRY_FIRST, 0, 21, 2},
      {"0x2020: the region of the first start reloaded", PATH_SEARCH_RETRY_RELOAD, 1, 21, 2},
  };
  for (const Case& c : cases) {
    engine_.runs.clear();
    regions_.loads.clear();
    engine_.oneSidedAnswers = {c.first, 0};
    Table(&engine_.found, {5});
    Table(&Extraction(0), {21, 22});
    EXPECT_EQ(Search(), 0u) << c.what;
    ASSERT_GE(engine_.runs.size(), 2u) << c.what;
    EXPECT_EQ(engine_.runs[1].repeat, c.repeat) << c.what;
    EXPECT_EQ(engine_.runs[1].startAttribute, c.attribute) << c.what;
    // Either retry searches the region of its start id (attribute 21, count word 41): the records
    // of the extraction buffer lie there, and a search without it finds no usable record.
    bool reloaded = false;
    for (const auto& l : regions_.loads) reloaded = reloaded || l.second == 21;
    EXPECT_TRUE(reloaded) << c.what;
    EXPECT_EQ(engine_.runs[1].lastSectionCount, 41u) << c.what;
  }
  // Any other answer of a one-sided search ends the section with it.
  engine_.runs.clear();
  engine_.oneSidedAnswers = {0xF00A};
  EXPECT_EQ(Search(), 0xF00Au);
  EXPECT_EQ(engine_.runs.size(), 1u);
}

// Each end's extraction buffer is its stored end set: the one-sided searches keep their access
// routes there and the join adds them to its routes' ends.
TEST_F(SectionDriver, EverySearchGetsTheExtractionBuffersAsItsStoredEndSets) {
  engine_.joinAnswers = {PATH_SEARCH_NO_ROUTE_C};
  EXPECT_EQ(Search(), 0u);
  ASSERT_EQ(engine_.Count(true), 2);
  ASSERT_EQ(engine_.Count(false), 1);
  for (const RecordingEngine::Run& r : engine_.runs) {
    EXPECT_EQ(r.endSets[0], search_.Driver().ExtractionBuffer(0));
    EXPECT_EQ(r.endSets[1], search_.Driver().ExtractionBuffer(1));
  }
  EXPECT_NE(search_.Driver().ExtractionBuffer(0), nullptr);
}

TEST_F(SectionDriver, AOneSidedResultReplacesTheSideTable) {
  Table(&engine_.found, std::vector<uint16_t>(40, 9));  // more than a table holds
  engine_.found.records[0].startRecord = 1;              // continues the side's second end
  engine_.found.records[0].linkCount = 4;
  engine_.joinAnswers = {PATH_SEARCH_NO_ROUTE_C};
  EXPECT_EQ(Search(), 0u);
  EXPECT_EQ(search_.GetStatus(), PATH_SectionSearch::kReported200C);
  const PATH_BiSectionSearch& d = search_.Driver();
  EXPECT_EQ(d.LevelIndex(), 1u);
  for (uint16_t side = 0; side < 2; ++side) {
    const PATH_EndTable& t = d.EndTable(side);
    ASSERT_EQ(Val(t.head.routeCount), 32u) << side;
    EXPECT_EQ(d.SideRecordCount(0, side), 32u);
    // Stamped with the region's count (the attribute one level up) and the next level.
    EXPECT_EQ(Val(t.records[0].blockNo), side == 0 ? 30u : 40u);
    EXPECT_EQ(Val(t.records[31].level), 1u);
    EXPECT_EQ(Val(t.records[0].linkCount), 4u);
  }
  // The level-0 regions' counts became the next level's pair for the join.
  EXPECT_EQ(d.Attribute(1, 0), 30u);
  EXPECT_EQ(d.Attribute(1, 1), 40u);

  engine_.joinAnswers = {PATH_SEARCH_NO_ROUTE_B};
  EXPECT_EQ(Search(), 0u);
  EXPECT_EQ(search_.GetStatus(), PATH_SectionSearch::kReported200B);
}

TEST_F(SectionDriver, RegionsMissingForTheJoin) {
  struct Case {
    const char* what;
    uint16_t goalAttribute;
    bool parents;  // the level-1 regions (the level-0 regions' counts) load
    uint16_t levelCount;
    AL_Status code;
    int joins;
  } cases[] = {
      {"the shortcut: level 0 loaded, level 1 not, the join runs", 10, false, 0, 0, 1},
      {"after the one-sided searches level 1 must load", 20, false, 0, PATH_ERR_SECTION_NO_ENTRY, 0},
      {"no level to search and no region above", 20, true, 2, PATH_ERR_SECTION_NO_REGION, 0},
  };
  for (const Case& c : cases) {
    engine_.runs.clear();
    regions_.joinRegion = false;
    regions_.levelCount = c.levelCount;
    if (!c.parents) regions_.regions.erase(30), regions_.regions.erase(40);
    PointEnds(1, 1, c.goalAttribute);
    EXPECT_EQ(Search(), c.code) << c.what;
    EXPECT_EQ(engine_.Count(false), c.joins) << c.what;
  }
  PointEnds(1, 1, 0xFFFF);  // a point without a network entry
  EXPECT_EQ(Search(), PATH_ERR_SECTION_NO_ENTRY);
}

TEST_F(SectionDriver, RegionSideObjectsKeepWhatTheyLoaded) {
  PATH_RegionSide side;
  ASSERT_EQ(side.Load(2, 0, 10), 0u);
  ASSERT_EQ(side.Load(2, 0, 10), 0u);
  EXPECT_EQ(regions_.loads.size(), 1u);
  EXPECT_EQ(side.Count(), 30u);
  ASSERT_EQ(side.Load(2, 1, 10), 0u);  // another level
  ASSERT_EQ(side.Load(2, 1, 20), 0u);  // another attribute
  EXPECT_EQ(regions_.loads.size(), 3u);
  EXPECT_EQ(regions_.releases, 2);
  EXPECT_EQ(side.Load(2, 1, 99), PATH_ERR_SECTION_NO_ENTRY);
  EXPECT_FALSE(side.Loaded());
  side.Release();
  EXPECT_EQ(regions_.releases, 3);  // nothing released twice
}

}  // namespace
