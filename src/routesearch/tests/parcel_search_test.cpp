/*
 * Drives the parcel search controller over two small parcels with the engine replaced by a double,
 * so what is checked is the preparation before the engine and not the route search itself. SetUp
 * builds one map into parcels A and B, places both in the fixture's arena and binds controller,
 * request, heap and result buffer. A test then fills the request's lists, calls RunParcelSearch
 * and reads the outcome from three places: the returned status, the work memory, and the header
 * copied by the double. Request, settings and engine live through a whole test, so later runs
 * inherit what earlier ones left there.
 */
#include "routesearch/path_parcel_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_search_records.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_section_result.h"

namespace {

constexpr uint16_t kWhole = 0xC000;

// The engine double: records the header it was run with and answers a chosen status.
class RecordingEngine : public PATH_ParcelSearchEngine {
 public:
  int Run(PATH_ParcelRunHeader* header, uint8_t* results) override {
    ++runs;
    // A copy, because the header itself lies in work memory that the next run writes again.
    seen = *header;
    resultArea = results;
    return status;
  }
  int runs = 0;
  int status = 0;
  PATH_ParcelRunHeader seen = {};
  uint8_t* resultArea = nullptr;
};

// Swaps in the recording engine and replaces the grid read and the section writer with fixed
// answers. The candidate, table and mode logic under test stays that of the base class.
class TestCtrl : public PATH_SearchCtrl {
 public:
  int CreateEngine() override {
    // Both pointers name one object: the base class works through engine, while the tests read the
    // recorded fields through recording.
    engine = recording = new RecordingEngine;
    parcelCache = new PATH_NetParcelCache(&context_);
    return 1;
  }
  int ReadParcelGrid() override {
    // Each value holds columns minus one in the low byte and rows minus one in the high byte, so
    // 0x0007 is 8 columns by 1 row. The extents expected in ParcelExtentByKind follow from these
    // three.
    engine->gridValues[0] = 0x0101;  // 2 x 2
    engine->gridValues[1] = 0x0303;  // 4 x 4
    engine->gridValues[2] = 0x0007;  // 8 columns, 1 row
    gridElementSize = 4;
    return 0;
  }
  int WriteSections(bool reverse, const PATH_LinkCandidate* list, uint8_t* area) override {
    ++writes;
    lastReverse = reverse;
    (void)list;
    (void)area;
    return 0;
  }
  RecordingEngine* recording = nullptr;
  int writes = 0;
  bool lastReverse = false;
};

// Route planning's parcel finder over parcels placed in the fixture's arena.
class FakeFinder : public PATH_NetParcelFinder {
 public:
  // Fills the record as the controller reads it: a word of 1 at byte 0, code at 4, level at 8 and
  // arena handle at 12. The call is logged before the lookup, so requests for unknown parcels
  // count too; those leave the record zeroed and return 0.
  int FindNetParcel(uint32_t code, uint32_t level, uint16_t, uint8_t record[20]) override {
    std::memset(record, 0, 20);
    calls.push_back(code);
    auto it = parcels.find({code, level});
    if (it == parcels.end()) return 0;
    uint16_t one = 1;
    std::memcpy(record, &one, 2);
    std::memcpy(record + 4, &code, 4);
    std::memcpy(record + 8, &level, 4);
    std::memcpy(record + 12, &it->second, 4);
    return 1;
  }
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> parcels;
  std::vector<uint32_t> calls;
};

class ParcelSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MapText_Parse(R"(
origin 139.70 35.60
spacing 100
grid
a---b---c
end
road general : a b
road general : b c
)",
                              &map, &error))
        << error;
    MapPoint origin = map.nodes[0].pos;
    // Moves the parcel's origin 2000 units of latitude below the first node, so that the road does
    // not run along the origin's own latitude.
    origin.lat -= 2000;
    KWW_NetParcelFromMap built;
    ASSERT_TRUE(KWW_BuildNetParcel(map, origin, 20000, 0x111, 0x222, &built, &error)) << error;
    parcelA = f.Place(built.parcel);
    built.parcel.code = 0x333;
    // B has the same geometry as A, so its identities are shifted by 0x1000 to keep a link of B
    // distinct from its twin in A. Candidate() adds the same shift, and the two must change
    // together.
    for (auto& link : built.parcel.lists[0].links) link.firstId += 0x1000;
    // Placed after A, so B has the higher handle. The tests on table order depend on this.
    parcelB = f.Place(built.parcel);
    ASSERT_TRUE(parcelA && parcelB);

    ASSERT_EQ(ctrl.Init(&step, &settings, &request, &zone, &finder, f.context.arena), 1);
    ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(buffer.Init(&heap), 0);
    ctrl.SetResultBuffer(&buffer);
    // The controller works in the fixture's own buffer, which is why Header() and Template() can
    // read results from f.work.
    request.workMemory = f.work.data();
    request.workMemorySize = static_cast<uint32_t>(f.work.size());
    Parcels({parcelA});
  }
  // The count keeps the full number even when more than nine handles are given, while the bound on
  // i protects the request's array. Identities stay 0 here; the table takes them from the parcels'
  // own headers.
  void Parcels(std::vector<uint32_t> handles) {
    request.parcelCount = static_cast<int16_t>(handles.size());
    for (size_t i = 0; i < handles.size() && i < 9; ++i) request.parcels[i] = {{0, 0}, handles[i], static_cast<uint32_t>(i)};
  }
  // A candidate on point `point` of link `link` of parcel A (or B).
  static PATH_LinkCandidate Candidate(uint32_t link, uint32_t point, bool inB = false) {
    // Point identities run on from a link's first one, and links start 64 apart: link 1, point 1
    // is 64 * 2 + 1 = 129 in A and 4096 + 129 = 4225 in B.
    return ParcelCandidate(inB ? 0x333 : 0x111, 0x222, 64 * (link + 1) + point + (inB ? 0x1000 : 0));
  }
  void Starts(std::vector<PATH_LinkCandidate> list) { lists.Starts(&request, std::move(list)); }
  void Goals(std::vector<PATH_LinkCandidate> list) { lists.Goals(&request, std::move(list)); }
  PATH_ParcelRunHeader* Header() { return reinterpret_cast<PATH_ParcelRunHeader*>(f.work.data() + 270344); }
  // Area 1 gives the start templates and any other value the goal templates, which begin 320 bytes
  // later.
  PATH_ParcelLabel* Template(int area, int i) {
    return reinterpret_cast<PATH_ParcelLabel*>(f.work.data() + (area == 1 ? 270384 : 270704)) + i;
  }

  ParcelFixture f;
  MapText map;
  uint32_t parcelA = 0, parcelB = 0;
  PATH_SearchStep step;
  PATH_ParcelSettings settings;
  PATH_ParcelRequest request;
  PATH_StartZoneRecord zone;
  FakeFinder finder;
  TestCtrl ctrl;
  PATH_HeapRef heap;
  PATH_ResultBuffer buffer;
  ParcelCandidateLists lists;
};

// The first row breaks all three conditions and the later ones fewer, so the status shows which
// check comes first: start list, then memory size, then memory address.
TEST_F(ParcelSearch, PrepareChecksInOrder) {
  struct Row {
    const char* what;
    bool startList;
    uint32_t size;
    bool memory;
    int status;
  } rows[] = {
      {"no start list wins", false, 10, false, 0xF005},
      {"774,075 bytes fail even without an address", true, 774075, false, 0xF007},
      {"774,076 bytes without an address", true, 774076, false, 0xF006},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Starts({Candidate(0, 0)});
    // Only the pointer is cleared; startCount stays 1, so it is the missing list that is refused
    // and not an empty one.
    if (!r.startList) request.startList = nullptr;
    request.workMemorySize = r.size;
    request.workMemory = r.memory ? f.work.data() : nullptr;
    EXPECT_EQ(ctrl.RunParcelSearch(), r.status);
    EXPECT_EQ(ctrl.recording->runs, 0);
  }
  EXPECT_EQ(step.parcelEngine, ctrl.Engine());
}

// Twelve handles are asked for and nine kept, with the request's own count cut to match. The eight
// entries for B are not merged, and A moves from first place to last because its handle is lower.
TEST_F(ParcelSearch, ParcelTableIsSortedByDescendingAddressAndBuiltFromTheHeaders) {
  Starts({Candidate(0, 0)});
  std::vector<uint32_t> many(12, parcelB);
  many[0] = parcelA;  // the lower address first in the request
  Parcels(many);
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(request.parcelCount, 9);
  const PATH_ParcelTable* t = ctrl.Table();
  ASSERT_EQ(t->count, 9);
  EXPECT_EQ(t->entries[0].data, parcelB);
  EXPECT_EQ(t->entries[8].data, parcelA);
  EXPECT_EQ(t->entries[8].identity[0], 0x111u);
  EXPECT_EQ(t->entries[8].identity[1], 0x222u);
  EXPECT_EQ(t->entries[8].levelWord, kWhole);
  EXPECT_EQ(t->entries[8].extent[2], 4096u);
  EXPECT_EQ(t->entries[9].data, 0u);
  EXPECT_EQ(ctrl.Engine()->parcelCount, 9);
  EXPECT_EQ(ctrl.Engine()->scaleFactors[0], 384u);  // 1.5 x 256
  uint16_t points = 0;
  std::memcpy(&points, f.work.data() + 208004, 2);
  EXPECT_EQ(points, 9);
}

TEST_F(ParcelSearch, ParcelExtentByKind) {
  struct Row {
    uint16_t w;
    int status;
    // Order is low x, low y, high x, high y, in units of 4096 per parcel side. For 0x4305, bits 8
    // and 9 hold 3 and select grid 2; its 8 columns are 512 wide, so cell 5 spans 2560 to 3072
    // over the full height.
    uint32_t extent[4];
  } rows[] = {
      {0x4000 | 0x0100 | 0x11, 0, {2048, 2048, 4096, 4096}},     // grid 0: 2 x 2, cell (1, 1)
      {0x4000 | 0x0300 | 0x05, 0, {2560, 0, 3072, 4096}},        // grid 2: 8 columns, 1 row
      {0x4000 | 0x0000, 0xF018, {}},                             // no grid selected
      {0x8000 | 0x12, 0, {0, 0, 3 * 4096, 2 * 4096}},            // 3 x 2 cells
      {0xC000, 0, {0, 0, 4096, 4096}},
      {0x0000, 0xF018, {}},
  };
  // Called directly because no search runs here. It writes into the engine, so it relies on Init
  // in SetUp having created one.
  ASSERT_EQ(ctrl.ReadParcelGrid(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    uint32_t e[4] = {};
    EXPECT_EQ(ctrl.GetParcelExtent(r.w, e), r.status);
    if (r.status == 0) {
      EXPECT_EQ(std::vector<uint32_t>(e, e + 4), std::vector<uint32_t>(r.extent, r.extent + 4));
    }
  }
}

TEST_F(ParcelSearch, CandidatesBecomeTemplatesAndTheRunGetsTheModeWord) {
  // Listed against link order, so the checks below show that templates follow the order of the
  // request.
  Starts({Candidate(1, 1), Candidate(0, 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(request.acceptedStarts[0], 0);
  EXPECT_EQ(request.acceptedStarts[1], 1);
  EXPECT_EQ(Header()->startTemplateCount, 2);
  const PATH_ParcelLabel* t = Template(1, 0);
  EXPECT_EQ(PATH_LabelLinkWord(*t), 1u | 1u << 9);  // point 1, record 1, list 0
  EXPECT_EQ(t->listWord, 7);
  EXPECT_EQ(t->linkRecord, f.Record(parcelA, 0, 1));
  EXPECT_EQ(PATH_LabelLinkWord(*Template(1, 1)), 0u);
  EXPECT_EQ(ctrl.recording->runs, 1);
  EXPECT_EQ(ctrl.recording->seen.mode, 0x400u);
  EXPECT_EQ(ctrl.recording->resultArea, f.work.data() + 271824);
  EXPECT_EQ(ctrl.writes, 1);
  EXPECT_FALSE(ctrl.lastReverse);

  struct Row {
    int16_t type;
    // Type 3 adds bit 0 to the base word 0x400 and type 2 adds 0x800.
    uint32_t mode;
  } rows[] = {{1, 0x400}, {3, 0x401}, {2, 0xC00}};
  for (const Row& r : rows) {
    request.searchType = r.type;
    ASSERT_EQ(ctrl.RunParcelSearch(), 0);
    EXPECT_EQ(ctrl.recording->seen.mode, r.mode) << r.type;
  }
  // Reads the last run of the loop, so the type 2 row has to stay last.
  EXPECT_TRUE(ctrl.lastReverse);
}

TEST_F(ParcelSearch, ACandidateOutsideTheTableIsLoadedThroughRoutePlanning) {
  // B lies in the arena but not in the request, so the finder is the one way to reach it.
  finder.parcels[{0x333, 0x222}] = parcelB;
  Starts({Candidate(0, 1, true), {}, Candidate(7, 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  // The empty candidate and the one for link 7, which A does not have, are dropped without failing
  // the run because one start was accepted. CandidateFailures covers the case where none is.
  EXPECT_EQ(Header()->startTemplateCount, 1);
  EXPECT_EQ(ctrl.Table()->count, 2);
  // B's higher handle puts it ahead of A, which moves to slot 1.
  EXPECT_EQ(ctrl.Table()->entries[0].data, parcelB);
  EXPECT_EQ(Template(1, 0)->linkRecord, f.Record(parcelB, 0, 0));
  EXPECT_EQ(ctrl.Engine()->parcelsAdded, 1);
  EXPECT_EQ(finder.calls.size(), 3u);  // the unknown links ask too, and are skipped
}

TEST_F(ParcelSearch, TheSameLinkIdInTheNeighbouringParcelIsSearched) {
  // The other piece of a link cut by the parcel edge: not both ends on one link record.
  Starts({Candidate(0, 0), Candidate(1, 0)});
  PATH_LinkCandidate piece = Candidate(1, 0);
  // The link identity stays 128, equal to that of the second start, and only the parcel code
  // differs. A comparison by link identity alone would report 0xF00A here.
  piece.parcelCode[0] = 0x333;
  Goals({piece});
  EXPECT_NE(ctrl.RunParcelSearch(), 0xF00A);
}

TEST_F(ParcelSearch, CandidateFailures) {
  // The sole candidate names a link that does not exist, so no start is left to search from.
  Starts({Candidate(5, 0)});
  EXPECT_EQ(ctrl.RunParcelSearch(), 0xF009);
  // A goal on a start candidate's link.
  Starts({Candidate(0, 0), Candidate(1, 0)});
  Goals({Candidate(1, 0)});
  EXPECT_EQ(ctrl.RunParcelSearch(), 0xF00A);
  // Goals counted but no list.
  Goals({Candidate(1, 1)});
  Starts({Candidate(0, 0)});
  // goalCount is still 1 from Goals(), which makes this a counted list without an address.
  request.goalList = nullptr;
  EXPECT_EQ(ctrl.RunParcelSearch(), 0xF010);
  // A search type outside 0..3 fails after the candidates, with the buffer cleared.
  request.goalCount = 0;
  request.searchType = 4;
  // Puts a section into the buffer first, so that the count of 0 below proves the failing run
  // cleared it.
  buffer.SetPendingLinks(1);
  buffer.CloseSection();
  EXPECT_EQ(ctrl.RunParcelSearch(), 0xF00E);
  // One template shows that the starts had been converted before the search type was refused.
  EXPECT_EQ(Header()->startTemplateCount, 1);
  EXPECT_EQ(buffer.GetSectionCount(), 0u);
  EXPECT_EQ(ctrl.recording->runs, 0);
}

// Using goals adds 0x80 to the mode word: 0x400 becomes 0x480, and 0xC00 for type 2 becomes 0xC80.
// With one start, several goals count only if marked by sideWord; with two starts, both unmarked
// goals are used.
TEST_F(ParcelSearch, GoalModes) {
  PATH_LinkCandidate marked = Candidate(1, 1);
  marked.sideWord = 1;
  struct Row {
    const char* what;
    std::vector<PATH_LinkCandidate> starts, goals;
    int16_t type;
    uint16_t goalCount;
    uint32_t mode;
  } rows[] = {
      {"one start, two unmarked goals: none used", {Candidate(0, 0)}, {Candidate(1, 0), Candidate(1, 1)}, 0, 0, 0x400},
      {"a single goal is used", {Candidate(0, 0)}, {Candidate(1, 0)}, 0, 1, 0x480},
      {"marked goals only", {Candidate(0, 0)}, {Candidate(1, 0), marked}, 0, 1, 0x480},
      {"two starts, two goals, type 2", {Candidate(0, 0), Candidate(0, 1)}, {Candidate(1, 0), Candidate(1, 1)}, 2, 2, 0xC80},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Starts(r.starts);
    Goals(r.goals);
    request.searchType = r.type;
    ASSERT_EQ(ctrl.RunParcelSearch(), 0);
    EXPECT_EQ(ctrl.recording->seen.goalCount, r.goalCount);
    EXPECT_EQ(ctrl.recording->seen.mode, r.mode);
    if (r.goalCount) {
      // The controller keeps pointers into the caller's list, packed without gaps: in the marked
      // row slot 0 points at the second goal. The list must therefore outlive the use of these
      // pointers.
      EXPECT_EQ(ctrl.goalCandidates[r.goalCount - 1], &lists.goals[lists.goals.size() - 1]);
    }
  }
}

TEST_F(ParcelSearch, AtMostEightStartCandidatesAreAccepted) {
  std::vector<PATH_LinkCandidate> list;
  // Links 0 and 1 alternate, so repeated candidates each take a template of their own.
  for (int i = 0; i < 10; ++i) list.push_back(Candidate(i % 2, 0));
  list[0].sideWord = 0;
  list[9].sideWord = 1;  // would mark the start, but lies past the eighth
  Starts(list);
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(Header()->startTemplateCount, 8);
  EXPECT_EQ(request.acceptedStarts[7], 7);
  EXPECT_EQ(request.markedStart, 0);
  // The template area ends where the goal templates begin.
  EXPECT_EQ(PATH_LabelLinkWord(*Template(2, 0)), 0u);
}

TEST_F(ParcelSearch, AZeroLengthLinkEndsTheDirectoryWalk) {
  // Link 1 lies behind link 0, so the walk can reach it only by stepping over link 0's length.
  PATH_LinkCandidate c = Candidate(1, 0);
  Starts({Candidate(0, 0)});
  // This run fills the parcel table that the direct MatchCandidateLink call below searches.
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  // Damage link 0's length field in the arena.
  uint32_t rec = f.Record(parcelA, 0, 0);
  // The handle counts bytes and the arena holds words, hence the halving. The mask clears the
  // length in the low 12 bits and keeps the top four; a step of 0 would never move the walk on, so
  // the match has to end with an error.
  f.arena[rec / 2] &= 0xF000;
  PATH_ParcelLabel t;
  EXPECT_EQ(ctrl.MatchCandidateLink(c, &t), 0xF018);
}

TEST_F(ParcelSearch, StartZones) {
  Starts({Candidate(0, 0)});
  struct Row {
    const char* what;
    int16_t type;
    uint8_t current;
    uint16_t factor;
    uint8_t moving, speedFlag, unit, extra;
    // Expected start zone value, -1 for none, followed by the two zone lengths. The first length
    // works out as 10 + 50 = 60 for measured speed, and for set speed as 8 + 30 = 38, or 8 + 300 =
    // 308 with the extra flag.
    int32_t result;
    uint16_t first;
    uint32_t second;
  } rows[] = {
      {"type 1: no zones", 1, 1, 1, 0, 0, 0, 0, -1, 0, 0},
      {"not at the vehicle", 0, 0, 1, 0, 0, 0, 0, -1, 0, 0},
      {"factor 1 is 200 m", 0, 1, 1, 0, 0, 0, 0, 77, 0, 200},
      {"factor 2, measured speed", 0, 1, 2, 1, 0, 1, 0, 77, 36 * 10 / 36 + 50, 10000},
      {"set speed with the extra flag", 0, 1, 3, 1, 1, 0, 1, 77, 36 * 8 / 36 + 300, 15000},
      {"set speed", 0, 1, 3, 1, 1, 0, 0, 77, 36 * 8 / 36 + 30, 15000},
      {"type 3 has no second zone", 3, 1, 3, 1, 1, 0, 0, 77, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    request.searchType = r.type;
    settings.currentPosition = r.current;
    settings.positionValue = 10;
    settings.startSideValue = 77;
    settings.measuredSpeed = 36;
    settings.setSpeed = 36;
    zone.zoneFactor = r.factor;
    settings.movingFlag = r.moving;
    settings.speedFlag = r.speedFlag;
    settings.unitFlag = r.unit;
    settings.extraFlag = r.extra;
    // The engine outlives the run, so an earlier row's second length could pass for this row's
    // result. The first length needs no such reset: the last row expects 0 right after a row that
    // leaves 38.
    ctrl.Engine()->secondZoneLength = 0;
    ASSERT_EQ(ctrl.RunParcelSearch(), 0);
    EXPECT_EQ(static_cast<int32_t>(ctrl.recording->seen.startZone), r.result);
    EXPECT_EQ(ctrl.Engine()->firstZoneLength, r.first);
    EXPECT_EQ(ctrl.Engine()->secondZoneLength, r.second);
  }
}

TEST_F(ParcelSearch, InsertParcelKeepsTheAddressOrder) {
  Starts({Candidate(0, 0, true)});
  Parcels({parcelB});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  const uint32_t id[2] = {0x111, 0x222};
  // A's handle is lower than B's, so it goes in behind B and B keeps slot 0.
  ASSERT_EQ(ctrl.InsertParcel(id, parcelA, 5), 0);
  const PATH_ParcelTable* t = ctrl.Table();
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->entries[0].data, parcelB);
  EXPECT_EQ(t->entries[1].data, parcelA);
  EXPECT_EQ(t->entries[1].value, 5u);
  // Records of both parcels are found through the moved index.
  EXPECT_EQ(ctrl.Cache()->FindSlot(f.Record(parcelA, 0, 1)), 1);
  EXPECT_EQ(ctrl.Cache()->FindSlot(f.Record(parcelB, 0, 1)), 0);
  // Handle 0 stands for no parcel; the fixture's arena never hands it out for a placed block.
  EXPECT_EQ(ctrl.InsertParcel(id, 0, 0), 0xF008);  // no data there
}

}  // namespace
