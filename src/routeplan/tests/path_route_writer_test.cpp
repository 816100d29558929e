#include "routeplan/path_route_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "platform/path_work_layout.h"
#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_summary.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/route_data_double.h"
#include "routeplan/tests/toll_fixture.h"

namespace {
// Parcels on a plain grid: parcel (lat, lon) starts at 4,096 units per parcel word, x and y count
// units inside it. Latitude word 99 is a parcel the map data cannot place.
int GridToLonLat(uint32_t latWord, uint32_t lonWord, uint32_t xy, int32_t, int32_t* lon, int32_t* lat) {
  if (latWord == 99) return 0;
  *lon = static_cast<int32_t>(lonWord * 4096 + (xy & 0xFFFF));
  *lat = static_cast<int32_t>(latWord * 4096 + (xy >> 16));
  return 1;
}
int NoNeighbour(int32_t, int32_t, int32_t, uint32_t, uint32_t, KWI_ParcelCode*) { return 0; }
const PDM_ParcelConversion kGrid = {&GridToLonLat, &NoNeighbour};

// Records each evaluation and answers the seconds it was given.
class RecordingTravelTime : public PATH_TravelTimeContext {
 public:
  struct Call {
    uint16_t start;
    uint16_t end;
    uint8_t hour;
  };
  uint32_t LinkTimeHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }
  int EvalRecordTimes(const uint8_t*, const uint8_t time[8], uint16_t start, uint16_t end, uint32_t* learned,
                      uint32_t* standard) override {
    calls.push_back({start, end, time[5]});
    if (answers.empty()) return 0;
    auto a = answers.front();
    answers.erase(answers.begin());
    *learned = a.first;
    *standard = a.second;
    return 1;
  }
  // Adds whole hours only, which is all the test needs to see the departure time move on.
  uint32_t AddSeconds(const uint8_t* time, uint8_t* out, uint32_t seconds) override {
    added.push_back(seconds);
    std::memcpy(out, time, 8);
    out[5] = static_cast<uint8_t>(out[5] + seconds / 3600);
    return 1;
  }
  std::vector<Call> calls;
  std::vector<std::pair<uint32_t, uint32_t>> answers;
  std::vector<uint32_t> added;
};

constexpr uint16_t kEntryGate = 0x0800;
constexpr uint16_t kExitGate = 0x1000;

RRB_Link Road(uint16_t x, uint16_t metres, uint8_t kind = 3) {
  RRB_Link l;
  l.first = 1000u + x;
  l.span = 2;
  l.kind = kind;
  l.lengthCode = metres;
  l.x = x;
  l.y = 10;
  return l;
}
RRB_Link Toll(uint16_t x, uint16_t metres) {
  RRB_Link l = Road(x, metres, 1);
  l.linkClass = 1;
  l.lengthCode = static_cast<uint16_t>(metres | 0x8000);
  return l;
}

class RouteWriterTest : public TollTest {
 protected:
  void SetUp() override {
    TollTest::SetUp();
    PDM_SetParcelConversion(&kGrid);
    impl_.Start();
    area_ = impl_.CreateStoreArea();
    ASSERT_NE(area_, nullptr);
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    // The toll road of these routes: entry gate 100 at position 0, exit gate 200 at position 1.
    KWW_TollTable t;
    t.gates = {TollTestGate(100, 1, 0), TollTestGate(200, 1, 1)};
    t.groups = {TollTestGroup(2, 50)};
    WriteToll(Bytes(t));
    device_.Write("Storage Card/kiwi/FACIL.TBL", KWW_FacilityTable({{100, "Aoba"}, {200, "Midori"}}));
    ASSERT_EQ(KWI_FacilityFront().Load(u"\\Storage Card\\kiwi\\FACIL.TBL"), 1);
    request_.Clear();
    writer_.Bind(&request_, &heap_, area_, &time_);
  }
  void TearDown() override {
    heap_.Close();
    KWI_TableData::ResetLoaded();
    PDM_SetParcelConversion(nullptr);
    TollTest::TearDown();
  }

  // Puts the record into slot and a request of n points (one position each) in place.
  void Slot(uint16_t slot, const RouteRecordBuilder& route, uint16_t points = 2) {
    std::vector<uint8_t> bytes = route.Build();
    ASSERT_EQ(bytes.size(), PDM_ROUTE_RECORD_SIZE);
    std::memcpy(Record(slot), bytes.data(), bytes.size());
    request_.SetPointCount(points);
    for (uint16_t i = 0; i < points; ++i) {
      request_.points[i].SetPositionCount(1);
      request_.points[i].positions[0].SetCoordinate(GEO_Pair{1000 + i, 2000 + i});
    }
  }
  uint8_t* Record(uint16_t slot) {
    PATH_WorkStore store(area_);
    PDM_RouteRecord* h = nullptr;
    EXPECT_EQ(store.GetSlot(slot, &h), 0u);
    return h->Data();
  }
  uint32_t U32(uint16_t slot, uint32_t at) { return PATH_Le32(Record(slot) + at); }
  uint16_t U16(uint16_t slot, uint32_t at) { return PATH_Le16(Record(slot) + at); }
  uint16_t LinkWord10(uint16_t slot, uint16_t i) {
    return PATH_Le16(Record(slot) + PDM_REC_GUIDE_DATA + PDM_GD_LINKS + PDM_LINK_ENTRY_SIZE * i + PDM_LE_WORD10);
  }
  std::u16string HighwayName(uint16_t slot, uint32_t at) {
    std::u16string s;
    for (uint32_t u = 0; u < PDM_HW_NAME_UNITS && U16(slot, PDM_REC_HIGHWAY + at + 2 * u) != 0; ++u)
      s.push_back(static_cast<char16_t>(U16(slot, PDM_REC_HIGHWAY + at + 2 * u)));
    return s;
  }

  PATH_RouteStoreImpl impl_;
  PATH_RouteStoreArea* area_ = nullptr;
  PATH_HeapRef heap_;
  PATH_SearchRequest request_;
  RecordingTravelTime time_;
  PATH_RouteWriter writer_;
};

// A two-section route: section 0 on ordinary roads onto the toll road at gate 100, section 1 off it at
// gate 200 and on to the destination.
//   parcel (1, 1):  link 0 (x 0, 100 m)  link 1 toll (x 100, 200 m, group end: entry 100)
//   parcel (1, 2):  link 2 toll, section start (x 300, 300 m, group end: exit 200)  link 3 (x 700, 400 m)
RouteRecordBuilder TwoSections() {
  RouteRecordBuilder b;
  b.Parcel(1, 1).Link(Road(0, 100)).Link(Toll(100, 200)).FacilityGroup({{100, kEntryGate}});
  b.Parcel(1, 2).Section().Link(Toll(300, 300)).FacilityGroup({{200, kExitGate}}).Link(Road(700, 400));
  b.StartEnd({4096, 4106}, {2 * 4096 + 900, 4096 + 50});
  return b;
}

TEST_F(RouteWriterTest, WriteRouteCompletesTheSlot) {
  Slot(2, TwoSections(), 3);
  request_.SetRequestWord(0);
  uint8_t departure[8] = {0x20, 0x26, 0x12, 0x19, 0x06, 0x08, 0x00, 0x00};
  request_.SetDepartureTime(departure);
  time_.answers = {{59, 60}};
  ASSERT_EQ(writer_.WriteRoute(2, nullptr), 0);

  // Point header: three points at their selected positions.
  EXPECT_EQ(U16(2, PDM_REC_POINT_HEADER), 3);
  EXPECT_EQ(U32(2, PDM_REC_POINT_HEADER + PDM_PH_POSITIONS + 16), 1002u);
  // Toll list: one journey from gate 100 to gate 200; both group-end links keyed with their gates.
  EXPECT_EQ(U16(2, PDM_REC_TOLL_LIST), 1);
  EXPECT_EQ(U16(2, PDM_REC_TOLL_LIST + 2), 50 + 10);
  EXPECT_EQ(U16(2, PDM_REC_TOLL_LIST + 4), 100);
  EXPECT_EQ(U16(2, PDM_REC_TOLL_LIST + 6), 200);
  EXPECT_EQ(LinkWord10(2, 1), 0x4000 | (100 << 4) | 0x4);
  EXPECT_EQ(LinkWord10(2, 2), 0x4000 | (200 << 4) | 0x4);
  // Sections: distances and flags (kind 0/1, flag B and toll on the toll links), starts and boxes.
  const uint32_t tollFlags = PATH_RouteSummaryBuilder::kKind01 | PATH_RouteSummaryBuilder::kFlagB |
                             PATH_RouteSummaryBuilder::kToll;
  EXPECT_EQ(U32(2, PDM_REC_SECTIONS + 0), tollFlags);
  EXPECT_EQ(U32(2, PDM_REC_SECTIONS + 4), 300u);
  EXPECT_EQ(U32(2, PDM_REC_SECTIONS + 16 + 4), 700u);
  EXPECT_EQ(U16(2, PDM_REC_SECTION_STARTS + 4), 2);  // section 1 from link 2
  EXPECT_EQ(U16(2, PDM_REC_SECTION_STARTS + 6), 1);  // in parcel 1
  // A section's box holds the start of the next section's first link.
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_SECTION_BOXES + 0)), 2 * 4096 + 300);
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_SECTION_BOXES + 8)), 4096);      // min lon
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_SECTION_BOXES + 16)), 2 * 4096 + 900);  // the end position
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_ROUTE_BOX + 0)), 2 * 4096 + 900);
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_ROUTE_BOX + 8)), 4096);
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_ROUTE_BOX + 12)), 4096 + 10);
  // Summary: the whole route, the toll, and its times evaluated once from the first link to the last.
  EXPECT_EQ(U32(2, PDM_REC_SUMMARY + 4), 1000u);
  EXPECT_EQ(U32(2, PDM_REC_SUMMARY + 8), 1u);
  EXPECT_EQ(U32(2, PDM_REC_SUMMARY + 12), 2u);
  EXPECT_EQ(static_cast<int32_t>(U32(2, PDM_REC_SUMMARY + 16)), 60);
  ASSERT_EQ(time_.calls.size(), 1u);
  EXPECT_EQ(time_.calls[0].start, 0);
  EXPECT_EQ(time_.calls[0].end, 3);
  EXPECT_EQ(time_.calls[0].hour, 0x08);
  // Highway block: on at gate 100 in section 1, off at gate 200 in section 2.
  EXPECT_EQ(U16(2, PDM_REC_HIGHWAY + PDM_HW_VALID), 1);
  EXPECT_EQ(U16(2, PDM_REC_HIGHWAY + PDM_HW_ENTRY_SECTION), 1);
  EXPECT_EQ(U16(2, PDM_REC_HIGHWAY + PDM_HW_EXIT_SECTION), 2);
  EXPECT_EQ(HighwayName(2, PDM_HW_ENTRY_NAME), u"Aoba");
  EXPECT_EQ(HighwayName(2, PDM_HW_EXIT_NAME), u"Midori");
  EXPECT_EQ(U16(2, PDM_REC_HIGHWAY + PDM_HW_ENTRY_KEY), 100);
  EXPECT_EQ(U16(2, PDM_REC_HIGHWAY + PDM_HW_EXIT_KEY), 200);
}

TEST_F(RouteWriterTest, TollOfTheSummary) {
  struct Row {
    const char* what;
    RouteRecordBuilder route;
    int32_t toll;
    uint16_t facilities;
  };
  RouteRecordBuilder noGroupEnd;
  noGroupEnd.Parcel(1, 1).Link(Toll(0, 100));
  noGroupEnd.FacilityGroup({{100, kEntryGate}});
  RouteRecordBuilder unknownExit;
  unknownExit.Parcel(1, 1).Link(Toll(0, 100)).FacilityGroup({{100, kEntryGate}});
  unknownExit.Link(Toll(100, 100)).FacilityGroup({{999, kExitGate}});
  RouteRecordBuilder kind10;
  kind10.Parcel(1, 1).Link(Road(0, 100, 10));
  RouteRecordBuilder free;
  free.Parcel(1, 1).Link(Road(0, 100));
  std::vector<Row> rows;
  rows.push_back({"a journey on the toll road", TwoSections(), 60, 2});
  rows.push_back({"a journey whose exit gate has no fee: unknown", unknownExit, -1, 2});
  rows.push_back({"a kind-10 link without fee: unknown", kind10, -1, 0});
  rows.push_back({"ordinary roads only: free", free, 0, 0});
  rows.push_back({"entries without group-end links are dropped", noGroupEnd, -1, 0});
  // The builder always marks the link that ends a group; the last row takes that mark off again.
  for (Row& r : rows) {
    Slot(0, r.route);
    if (std::string(r.what).find("without group-end") != std::string::npos) {
      uint8_t* w = Record(0) + PDM_REC_GUIDE_DATA + PDM_GD_LINKS + PDM_LE_WORD10;
      PATH_PutLe16(w, static_cast<uint16_t>(PATH_Le16(w) & ~PDM_LE_GROUP_END));
    }
    ASSERT_EQ(writer_.WriteRoute(0, nullptr), 0) << r.what;
    EXPECT_EQ(static_cast<int32_t>(U32(0, PDM_REC_SUMMARY + 16)), r.toll) << r.what;
    EXPECT_EQ(U16(0, PDM_REC_GUIDE_DATA + PDM_GD_FACILITY_COUNT), r.facilities) << r.what;
  }
  EXPECT_EQ(U16(0, PDM_REC_TOLL_LIST), 0);  // the last row's list is empty
}

TEST_F(RouteWriterTest, FailuresOfTheSteps) {
  RouteRecordBuilder unplaceable;
  unplaceable.Parcel(99, 1).Link(Road(0, 100));
  Slot(1, unplaceable);
  EXPECT_EQ(writer_.WriteRoute(1, nullptr), PATH_ERR_LINK_POSITION);
  Slot(1, TwoSections());
  int16_t beyond[2] = {0, 1};  // point 1 has one position only
  writer_.SetCandidateIndexes(beyond);
  EXPECT_EQ(writer_.WriteRoute(1, nullptr), PATH_ERR_CANDIDATE_INDEX);
  writer_.SetCandidateIndexes(nullptr);
  EXPECT_EQ(writer_.WriteRoute(6, nullptr), static_cast<int32_t>(PDM_ERR_ROUTE_NUMBER));
}

TEST_F(RouteWriterTest, RerouteKeepsThePointsStillAheadOnTheCurrentRoute) {
  RouteDataDouble pdm;
  std::vector<RRB_Coord> five = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  std::vector<uint8_t> current = RouteRecordBuilder().Points(five, {0, 0, 0, 7, 9}).Build();
  Slot(3, TwoSections(), 3);
  request_.SetRequestWord(PATH_REROUTE_MASK);
  EXPECT_EQ(writer_.WritePointHeader(3, PATH_REROUTE_MASK, request_.points, 3), PATH_ERR_CURRENT_ROUTE_LOCK);
  pdm.facade.current = current.data();
  ASSERT_EQ(writer_.WritePointHeader(3, PATH_REROUTE_MASK, request_.points, 3), 0);
  // Written into slot 0, whatever slot was given: the vehicle position, then current points 3 and 4.
  const uint32_t p = PDM_REC_POINT_HEADER + PDM_PH_POSITIONS;
  EXPECT_EQ(U16(0, PDM_REC_POINT_HEADER), 3);
  EXPECT_EQ(U32(0, p), 1000u);
  EXPECT_EQ(U32(0, p + 8), 4u);
  EXPECT_EQ(U32(0, p + 16), 5u);
  EXPECT_EQ(U16(0, PDM_REC_POINT_HEADER + PDM_PH_FLAGS + 2), 7);
  EXPECT_EQ(U16(0, PDM_REC_POINT_HEADER + PDM_PH_FLAGS + 4), 9);
  // A current route with fewer points than the reroute keeps has none to give.
  std::vector<uint8_t> shorter = RouteRecordBuilder().Points({{1, 1}}).Build();
  pdm.facade.current = shorter.data();
  EXPECT_EQ(writer_.WritePointHeader(3, PATH_REROUTE_MASK, request_.points, 3), PATH_ERR_CANDIDATE_INDEX);
}

TEST_F(RouteWriterTest, VariantFlags) {
  struct Row {
    uint16_t slot;
    uint16_t routes;
    bool variant;
    uint16_t second;
  };
  const Row rows[] = {{0, 3, false, 0x0123}, {1, 3, true, 0x0123}, {2, 3, false, 0x2123}, {3, 3, true, 0x2123},
                      {2, 2, false, 0x0123}, {1, 2, true, 0x0123}};
  for (const Row& r : rows) {
    Slot(r.slot, TwoSections());
    ASSERT_EQ(writer_.SetVariantFlags(r.slot, r.routes, 0x0123), 0);
    EXPECT_EQ((U16(r.slot, PDM_REC_STATUS) & PDM_STATUS_VARIANT) != 0, r.variant) << r.slot << "/" << r.routes;
    EXPECT_EQ(U16(r.slot, PDM_REC_STATUS2), r.second) << r.slot << "/" << r.routes;
  }
  // A reroute takes the variant marks over from the current route and writes the value as it is.
  RouteDataDouble pdm;
  std::vector<uint8_t> current = TwoSections().Status(PDM_STATUS_VARIANT | PDM_STATUS_TOLL_VARIANT).Build();
  pdm.facade.current = current.data();
  request_.SetRequestWord(PATH_REROUTE_MASK);
  Slot(2, TwoSections());
  ASSERT_EQ(writer_.SetVariantFlags(2, 3, 0x0123), 0);
  EXPECT_EQ(U16(2, PDM_REC_STATUS), PDM_STATUS_VARIANT | PDM_STATUS_TOLL_VARIANT);
  EXPECT_EQ(U16(2, PDM_REC_STATUS2), 0x0123);
}

TEST_F(RouteWriterTest, StartLinkMarkIsSetWhenTheVehicleRunsAgainstTheRoute) {
  struct Row {
    uint32_t vehicleLink;
    uint32_t vehicleReverse;
    bool routeReverse;
    bool mark;
  };
  // The route's first link covers references 1000-1002.
  const Row rows[] = {{1001, 1, false, true}, {1001, 0, false, false}, {1000, 0, true, true},
                      {1002, 1, true, false}, {1003, 1, false, false}, {999, 1, false, false}};
  for (const Row& r : rows) {
    RRB_Link first = Road(0, 100);
    first.reverse = r.routeReverse;
    RouteRecordBuilder route;
    route.Parcel(1, 1).Link(first);
    Slot(4, route.Status(PDM_STATUS_START_LINK));
    PATH_PointRecord vehicle;
    PATH_PutLe16(vehicle.linkRefs[0].linkId, static_cast<uint16_t>(r.vehicleLink >> 16));
    PATH_PutLe16(vehicle.linkRefs[0].linkId + 2, static_cast<uint16_t>(r.vehicleLink));
    vehicle.valueB = r.vehicleReverse;
    ASSERT_EQ(writer_.MarkStartLink(4, vehicle), 0);
    EXPECT_EQ((U16(4, PDM_REC_STATUS) & PDM_STATUS_START_LINK) != 0, r.mark) << r.vehicleLink;
  }
}

TEST_F(RouteWriterTest, EvaluatedSectionTimesAreCumulativeAndGivenOnesPerSection) {
  Slot(5, TwoSections(), 3);
  uint8_t departure[8] = {0x20, 0x26, 0x12, 0x19, 0x06, 0x08, 0x00, 0x00};
  request_.SetDepartureTime(departure);
  ASSERT_EQ(writer_.WritePointHeader(5, 0, request_.points, 3), 0);
  ASSERT_EQ(writer_.WriteSummary(5, 2, nullptr, 0), 0);
  // Section 0 ends with link 1 (two links), section 1 with the last; both evaluated from link 0, the
  // second from the departure moved on by the first's learned seconds.
  time_.answers = {{7200, 7300}, {10799, 0xFFFFFFFFu}};
  int16_t ends[2] = {2, 2};
  ASSERT_EQ(writer_.WriteSectionTimes(5, ends, 2), 0);
  ASSERT_EQ(time_.calls.size(), 2u);
  EXPECT_EQ(time_.calls[0].end, 1);
  EXPECT_EQ(time_.calls[1].start, 0);
  EXPECT_EQ(time_.calls[1].end, 3);
  EXPECT_EQ(time_.calls[1].hour, 0x08 + 2);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 8), 121u);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 12), 122u);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 16 + 8), 180u);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 16 + 12), PATH_TIME_UNKNOWN);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 8), 180u);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 12), PATH_TIME_UNKNOWN);

  // Given times: minutes per section, summed into the summary.
  writer_.SetSectionTimes(0, 59, 60);
  writer_.SetSectionTimes(1, 600, 1200);
  ASSERT_EQ(writer_.SumSectionTimes(5, 2), 0);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 8), 1u);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 12), 2u);
  EXPECT_EQ(U32(5, PDM_REC_SECTIONS + 16 + 8), 11u);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 8), 12u);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 12), 23u);
  writer_.SetSectionTimes(1, 600, PATH_TIME_UNKNOWN);
  ASSERT_EQ(writer_.SumSectionTimes(5, 2), 0);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 8), PATH_TIME_UNKNOWN);
  EXPECT_EQ(U32(5, PDM_REC_SUMMARY + 12), PATH_TIME_UNKNOWN);
  // A section the record does not have cannot take times.
  EXPECT_EQ(writer_.SumSectionTimes(5, 3), PATH_ERR_SLOT_AREAS);

  EXPECT_EQ(PATH_RouteWriter::SecondsToMinutes(0), 1u);
  EXPECT_EQ(PATH_RouteWriter::SecondsToMinutes(59), 1u);
  EXPECT_EQ(PATH_RouteWriter::SecondsToMinutes(60), 2u);
  EXPECT_EQ(PATH_RouteWriter::SecondsToMinutes(0xFFFFFFFEu), 71582789u);
  EXPECT_EQ(PATH_RouteWriter::SecondsToMinutes(PATH_TIME_UNKNOWN), PATH_TIME_UNKNOWN);
}

TEST_F(RouteWriterTest, GatePreparationDropsRepeatsAndKeysTheGroupEnds) {
  struct Row {
    const char* what;
    std::vector<std::vector<RRB_Facility>> groups;  // one group per link, each ending there
    std::vector<std::pair<uint16_t, uint16_t>> kept;  // key, flags
    std::vector<uint16_t> word10;                      // of each link afterwards
  };
  const uint16_t unset = 0xFFF0;
  auto keyed = [](uint16_t k) { return static_cast<uint16_t>(((k << 4) | 0x4000) | 0x4); };
  const std::vector<Row> rows = {
      {"a repeated gate alone in its group loses the group",
       {{{100, kEntryGate}}, {{100, kEntryGate}}, {{200, kExitGate}}},
       {{100, 0}, {200, 0}},
       {keyed(100), unset, keyed(200)}},
      {"a repeat ignores attribute bit 3 and may end the route",
       {{{100, kEntryGate}}, {{100, kEntryGate | 0x8}}},
       {{100, 0}},
       {keyed(100), unset}},
      {"a continuation behind a repeat begins the group",
       {{{100, kEntryGate}}, {{100, kEntryGate}, {150, 0x4000}}},
       {{100, 0}, {150, 0}},
       {keyed(100), keyed(150)}},
      {"a continuation behind a kept gate stays in its group",
       {{{100, kEntryGate}, {150, 0x4000}}, {{200, kExitGate}}},
       {{100, 0}, {150, 1}, {200, 0}},
       {keyed(100), keyed(200)}},
      // A repeat inside a group that kept a gate leaves the group whole: groups and group-end links
      // stay paired.
      {"a repeat inside a kept group keeps its group end",
       {{{100, kEntryGate}, {100, kEntryGate}}, {{200, kExitGate}}},
       {{100, 0}, {200, 0}},
       {keyed(100), keyed(200)}},
      {"a continuation behind a repeat inside a kept group stays in it",
       {{{100, kEntryGate}, {100, kEntryGate}, {150, 0x4000}}, {{200, kExitGate}}},
       {{100, 0}, {150, 1}, {200, 0}},
       {keyed(100), keyed(200)}},
      {"bits 4-13 take the key's low ten bits, bit 15 its bit 11", {{{0x0A5B, kEntryGate}}}, {{0x0A5B, 0}}, {0xE5B4}},
  };
  for (const Row& r : rows) {
    RouteRecordBuilder route;
    route.Parcel(1, 1);
    for (size_t g = 0; g < r.groups.size(); ++g) route.Link(Toll(static_cast<uint16_t>(10 * g), 100)).FacilityGroup(r.groups[g]);
    Slot(0, route);
    uint8_t* guide = Record(0) + PDM_REC_GUIDE_DATA;
    PATH_TollListBuilder builder;
    builder.Init(&heap_);
    builder.SetAreas(guide, Record(0) + PDM_REC_TOLL_LIST);
    ASSERT_EQ(builder.PrepareGates(), static_cast<int16_t>(r.kept.size())) << r.what;
    PATH_GuideData view(guide);
    ASSERT_EQ(view.FacilityCount(), r.kept.size()) << r.what;
    for (size_t i = 0; i < r.kept.size(); ++i) {
      EXPECT_EQ(PATH_Le16(view.Facility(static_cast<uint16_t>(i))), r.kept[i].first) << r.what << " " << i;
      EXPECT_EQ(PATH_Le16(view.Facility(static_cast<uint16_t>(i)) + 4), r.kept[i].second) << r.what << " " << i;
      EXPECT_EQ(builder.GetGates()[i].number, r.kept[i].first) << r.what << " " << i;
    }
    for (size_t i = 0; i < r.word10.size(); ++i)
      EXPECT_EQ(LinkWord10(0, static_cast<uint16_t>(i)), r.word10[i]) << r.what << " link " << i;
  }
  // A link keyed before keeps its key.
  RouteRecordBuilder route;
  RRB_Link done = Toll(0, 100);
  done.word10 = 0x4124;
  route.Parcel(1, 1).Link(done).FacilityGroup({{100, kEntryGate}});
  Slot(0, route);
  PATH_TollListBuilder builder;
  builder.Init(&heap_);
  builder.SetAreas(Record(0) + PDM_REC_GUIDE_DATA, Record(0) + PDM_REC_TOLL_LIST);
  builder.PrepareGates();
  EXPECT_EQ(LinkWord10(0, 0), 0x4124);
}

TEST_F(RouteWriterTest, HighwayBlockOfASingleFacility) {
  struct Row {
    const char* what;
    uint16_t attribute;
    bool startFlagB;
    bool endFlagB;
    uint16_t valid;
    uint16_t entryKey;
    uint16_t exitKey;
  };
  const Row rows[] = {
      {"ramp bit 4 alone: no block", 0x0010, false, false, 0, 0, 0},
      {"on and off toll roads, neutral: nothing filled", 0x0000, true, true, 1, 0, 0},
      {"starts off the toll road: entrance", 0x0000, false, true, 1, 100, 0},
      {"starts on, ends off: exit", 0x0000, true, false, 1, 0, 100},
      {"bit 6 alone: exit", 0x0040, false, false, 1, 0, 100},
      {"bit 7 alone: entrance", 0x0080, true, true, 1, 100, 0},
  };
  for (const Row& r : rows) {
    RouteRecordBuilder route;
    route.Parcel(1, 1).Link(r.startFlagB ? Toll(0, 100) : Road(0, 100)).Link(Toll(10, 100));
    route.FacilityGroup({{100, r.attribute}}).Link(r.endFlagB ? Toll(20, 100) : Road(20, 100));
    Slot(1, route);
    PATH_HighwayInfoBuilder(&heap_, area_).Build(1);
    EXPECT_EQ(U16(1, PDM_REC_HIGHWAY + PDM_HW_VALID), r.valid) << r.what;
    EXPECT_EQ(U16(1, PDM_REC_HIGHWAY + PDM_HW_ENTRY_KEY), r.entryKey) << r.what;
    EXPECT_EQ(U16(1, PDM_REC_HIGHWAY + PDM_HW_EXIT_KEY), r.exitKey) << r.what;
    if (r.entryKey != 0) {
      EXPECT_EQ(HighwayName(1, PDM_HW_ENTRY_NAME), u"Aoba") << r.what;
    }
    if (r.valid == 0) {
      std::vector<uint8_t> zero(PDM_HIGHWAY_SIZE, 0);
      EXPECT_EQ(std::memcmp(Record(1) + PDM_REC_HIGHWAY, zero.data(), PDM_HIGHWAY_SIZE), 0) << r.what;
    }
  }
}
}  // namespace
