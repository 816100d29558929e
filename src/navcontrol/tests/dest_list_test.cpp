#include "navcontrol/uic_pt_dest_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/memory_plan.h"
#include "navcontrol/loc_position_store.h"
#include "routeplan/pdm_if.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct Point : UIC_PT_PathPoint {
  Point(int32_t lon, int32_t lat, uint32_t kind = 0) {
    SetPosition(GEO_Pair{lon, lat});
    SetKind(kind);
  }
};

// The slots in display order.
std::vector<uint16_t> Display(const UIC_PT_DestListBase& list) {
  std::vector<uint16_t> slots;
  for (uint32_t pos = 0; pos < list.GetCount(UIC_PT_COUNT_ALL); ++pos) slots.push_back(list.GetDisplaySlot(pos));
  return slots;
}

// The longitude of each listed point in display order: the map of the test reads as the order.
std::vector<int32_t> Longitudes(UIC_PT_DestListBase& list) {
  std::vector<int32_t> out;
  for (uint16_t slot : Display(list)) {
    GEO_Pair p{};
    list.GetEntry(slot).GetPoint()->GetPositionB(&p);
    out.push_back(p.longitude);
  }
  return out;
}

std::vector<uint16_t> Counts(const UIC_PT_DestListBase& list) {
  std::vector<uint16_t> c;
  for (uint32_t k = 0; k <= 6; ++k) c.push_back(list.GetCount(k));
  return c;
}

struct LogCapture {
  LogCapture() {
    LOG_SetCategoryOn(LOG_CAT_ERROR, true);
    LOG_SetSink(&Sink, this);
  }
  ~LogCapture() {
    LOG_SetSink(nullptr, nullptr);
    LOG_SetAllCategoriesOff();
  }
  static void Sink(void* self, const WCHAR* line) {
    std::string text;
    for (; *line != 0; ++line) text.push_back(static_cast<char>(*line));
    static_cast<LogCapture*>(self)->lines.push_back(text);
  }
  std::vector<std::string> lines;
};

TEST(IndexList, InsertRemoveAndPositionsAreOneBased) {
  UIC_PT_IndexList list;
  EXPECT_EQ(list.GetLast(), UIC_PT_NONE);
  EXPECT_EQ(list.PopLast(), UIC_PT_NONE);
  EXPECT_EQ(list.InsertAfter(3, UIC_PT_NONE), 3);   // tail
  EXPECT_EQ(list.InsertBefore(5, UIC_PT_NONE), 5);  // head
  EXPECT_EQ(list.InsertAfter(7, 5), 7);
  EXPECT_EQ(list.InsertBefore(1, 3), 1);
  // 5 7 1 3
  const uint16_t expected[] = {5, 7, 1, 3};
  for (uint16_t n = 1; n <= 4; ++n) EXPECT_EQ(list.GetAt(n), expected[n - 1]);
  EXPECT_EQ(list.GetAt(0), UIC_PT_NONE);
  EXPECT_EQ(list.GetAt(5), UIC_PT_NONE);
  EXPECT_EQ(list.GetLast(), 3);
  // Refused: an element already listed, a bad element, a position that is not linked.
  EXPECT_EQ(list.InsertAfter(7, 3), UIC_PT_NONE);
  EXPECT_EQ(list.InsertAfter(12, 3), UIC_PT_NONE);
  EXPECT_EQ(list.InsertAfter(2, 13), UIC_PT_NONE);
  EXPECT_EQ(list.InsertAfter(2, 9), UIC_PT_NONE);
  EXPECT_EQ(list.Remove(9), UIC_PT_NONE);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.Remove(7), 7);
  EXPECT_EQ(list.GetAt(2), 1);
  EXPECT_EQ(list.PopLast(), 3);
  EXPECT_EQ(list.PopLast(), 1);
  EXPECT_EQ(list.PopLast(), 5);
  EXPECT_EQ(list.GetCount(), 0);
  // Full at twelve.
  for (uint16_t k = 0; k < 12; ++k) EXPECT_EQ(list.InsertAfter(k, UIC_PT_NONE), k);
  EXPECT_EQ(list.GetCount(), 12);
  UIC_PT_IndexList copy(list);
  EXPECT_EQ(copy.GetAt(12), 11);
  EXPECT_TRUE(list.IsInvalid(12));
  EXPECT_FALSE(list.IsInvalid(11));
}

TEST(DestList, FreshListHasStartAndDepartureAndHandsOutSlot2First) {
  UIC_PT_DestListBase list;
  EXPECT_EQ(list.GetOrderList().GetCount(), 2);
  EXPECT_EQ(Display(list), (std::vector<uint16_t>{0}));  // the departure point is not displayed
  EXPECT_EQ(list.GetFreeList().GetCount(), 6);
  EXPECT_EQ(list.GetFreeList().GetLast(), 2);
  EXPECT_EQ(list.GetStateByKind(UIC_PT_KIND_START), UIC_PT_STATE_ACTIVE);
  EXPECT_EQ(list.GetStateByKind(UIC_PT_KIND_DEPARTURE), UIC_PT_STATE_ACTIVE);
  EXPECT_EQ(list.GetStateByKind(UIC_PT_KIND_DESTINATION), 0u);  // not listed
}

TEST(DestList, AddPointPlacesViasAndTheDestinationByKind) {
  UIC_PT_DestListBase list;
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0)), UIC_PT_OK);
  EXPECT_EQ(Display(list), (std::vector<uint16_t>{0, 2}));
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(500, 0)), UIC_PT_OK);
  EXPECT_EQ(Display(list), (std::vector<uint16_t>{0, 3, 2}));  // start, V, D
  EXPECT_EQ(list.GetCount(UIC_PT_COUNT_ALL), 3);
  EXPECT_EQ(list.GetCount(UIC_PT_COUNT_VIA), 1);
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_VIA_FIRST, Point(100, 0)), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 100, 500, 900}));  // start, X, V, D
  // A second destination replaces the listed one in its slot.
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_DESTINATION, Point(950, 0)), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 100, 500, 950}));
  UIC_PT_PathPoint out;
  ASSERT_EQ(list.GetPointByKind(UIC_PT_KIND_DESTINATION, &out), UIC_PT_OK);
  GEO_Pair p{};
  out.GetPositionB(&p);
  EXPECT_EQ(p.longitude, 950);
  EXPECT_EQ(list.GetPointByKind(UIC_PT_KIND_VIA_LAST, &out), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.GetPointAt(1, nullptr), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.GetPointAt(4, &out), UIC_PT_ERR_BAD);  // past the listed points
  // Special point A listed before the destination; its display position is asked by kind.
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_SPECIAL_A, Point(700, 0)), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 100, 500, 700, 950}));
  EXPECT_EQ(list.GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_A), 3);
  EXPECT_EQ(list.GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_B), -1);
  EXPECT_EQ(list.GetOrderPosOfKind(UIC_PT_KIND_DESTINATION), -1);
  ASSERT_EQ(list.RemoveByKind(UIC_PT_KIND_SPECIAL_A), UIC_PT_OK);
  EXPECT_EQ(list.GetFreeList().GetCount(), 3);  // special slots never enter the free list
  EXPECT_EQ(list.RemoveByKind(UIC_PT_KIND_SPECIAL_A), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.RemoveByKind(UIC_PT_KIND_VIA_LAST), UIC_PT_ERR_BAD);
}

TEST(DestList, AFullListRefusesAndAFailedLinkKeepsTheFreeSlot) {
  UIC_PT_DestListBase list;
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0)), UIC_PT_OK);
  for (int32_t v = 1; v <= 5; ++v) ASSERT_EQ(list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(v * 100, 0)), UIC_PT_OK);
  EXPECT_EQ(list.GetFreeList().GetCount(), 0);
  const uint32_t changes = list.GetChangeCount();
  EXPECT_EQ(list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(1, 1)), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.GetChangeCount(), changes);  // refused before storing

  // Four via points, the destination and special point A: seven listed.
  UIC_PT_DestListBase seven;
  ASSERT_EQ(seven.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0)), UIC_PT_OK);
  for (int32_t v = 1; v <= 4; ++v) ASSERT_EQ(seven.AddPoint(UIC_PT_KIND_VIA_LAST, Point(v * 100, 0)), UIC_PT_OK);
  ASSERT_EQ(seven.AddPoint(UIC_PT_KIND_SPECIAL_A, Point(800, 0)), UIC_PT_OK);
  ASSERT_EQ(seven.GetCount(UIC_PT_COUNT_ALL), 7);
  const uint16_t freeBefore = seven.GetFreeList().GetCount();
  const uint16_t slot = seven.GetFreeList().GetLast();
  const uint32_t before = seven.GetChangeCount();
  EXPECT_EQ(seven.AddPoint(UIC_PT_KIND_VIA_LAST, Point(555, 0)), UIC_PT_ERR_BAD);
  EXPECT_EQ(seven.GetChangeCount(), before + 1);  // it was stored
  EXPECT_EQ(seven.GetCount(UIC_PT_COUNT_ALL), 7);
  EXPECT_EQ(seven.GetFreeList().GetCount(), freeBefore);  // and its slot went back
  GEO_Pair p{};
  seven.GetEntry(slot).GetPoint()->GetPositionB(&p);
  EXPECT_EQ(p.longitude, 555);
  // After removing a via point the slot serves the next add.
  ASSERT_EQ(seven.RemoveAt(1), UIC_PT_OK);
  ASSERT_EQ(seven.AddPoint(UIC_PT_KIND_VIA_LAST, Point(600, 0)), UIC_PT_OK);
  EXPECT_EQ(seven.GetCount(UIC_PT_COUNT_ALL), 7);
}

TEST(DestList, RemovedSlotIsReusedByTheNextAdd) {
  UIC_PT_DestListBase list;
  list.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(100, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(200, 0));
  const uint16_t removed = list.GetDisplaySlot(1);
  ASSERT_EQ(list.RemoveAt(1), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 200, 900}));
  ASSERT_EQ(list.AddPoint(UIC_PT_KIND_VIA_FIRST, Point(150, 0)), UIC_PT_OK);
  EXPECT_EQ(list.GetDisplaySlot(1), removed);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 150, 200, 900}));
  // The start stays listed: its slot never goes to the free list.
  EXPECT_EQ(list.RemoveAt(0), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.RemoveAt(9), UIC_PT_ERR_BAD);
}

TEST(DestList, MarkPassedGoesOnThroughSpecialKindPoints) {
  const auto make = [](UIC_PT_DestListBase* list) {
    list->AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0));
    list->AddPoint(UIC_PT_KIND_VIA_LAST, Point(100, 0, 3));
    list->AddPoint(UIC_PT_KIND_VIA_LAST, Point(200, 0));
    list->AddPoint(UIC_PT_KIND_VIA_LAST, Point(300, 0));
  };
  UIC_PT_DestListBase skip;
  make(&skip);
  EXPECT_EQ(skip.MarkPassed(0), 1u);
  EXPECT_EQ(skip.GetStateAt(1), UIC_PT_STATE_PASSED);
  EXPECT_EQ(skip.GetStateAt(2), UIC_PT_STATE_SKIPPED);
  EXPECT_EQ(skip.GetStateAt(3), UIC_PT_STATE_ACTIVE);
  EXPECT_EQ(skip.GetStateAt(4), UIC_PT_STATE_ACTIVE);  // the destination
  // all, not passed, via, via not passed, via neither, neither, out of range
  EXPECT_EQ(Counts(skip), (std::vector<uint16_t>{5, 4, 3, 2, 1, 3, 0}));
  // The next call marks the first point not yet passed: the skipped one.
  EXPECT_EQ(skip.MarkPassed(0), 1u);
  EXPECT_EQ(skip.GetStateAt(2), UIC_PT_STATE_PASSED);

  UIC_PT_DestListBase all;
  make(&all);
  EXPECT_EQ(all.MarkPassedAll(), 2u);
  EXPECT_EQ(all.GetStateAt(1), UIC_PT_STATE_PASSED);
  EXPECT_EQ(all.GetStateAt(2), UIC_PT_STATE_PASSED);
  EXPECT_EQ(all.GetStateAt(3), UIC_PT_STATE_ACTIVE);
  EXPECT_EQ(Counts(all), (std::vector<uint16_t>{5, 3, 3, 1, 1, 3, 0}));

  // Removing the passed and skipped points gives their slots back: V1 passed, V2 active again,
  // V3 skipped.
  ASSERT_EQ(skip.MarkPassed(0), 1u);
  ASSERT_EQ(skip.SetStateAt(3, UIC_PT_STATE_SKIPPED), UIC_PT_OK);
  ASSERT_EQ(skip.SetStateAt(2, UIC_PT_STATE_ACTIVE), UIC_PT_OK);
  ASSERT_EQ(skip.RemovePassed(), UIC_PT_OK);
  EXPECT_EQ(Longitudes(skip), (std::vector<int32_t>{0, 200, 900}));
  EXPECT_EQ(skip.GetFreeList().GetCount(), 4);
}

TEST(DestList, StateAndAuxByPositionAndKind) {
  UIC_PT_DestListBase list;
  list.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0));
  EXPECT_EQ(list.SetAuxByKind(UIC_PT_KIND_DESTINATION, 42), UIC_PT_OK);
  EXPECT_EQ(list.GetAuxAt(1), 42u);
  // Storing a point at another position clears aux; the same position keeps it.
  ASSERT_EQ(list.SetPointAt(1, Point(900, 0)), UIC_PT_OK);
  EXPECT_EQ(list.GetAuxAt(1), 42u);
  ASSERT_EQ(list.SetPointAt(1, Point(901, 0)), UIC_PT_OK);
  EXPECT_EQ(list.GetAuxAt(1), 0u);
  EXPECT_EQ(list.SetAuxAt(5, 1), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.SetStateByKind(UIC_PT_KIND_VIA_LAST, 1), UIC_PT_ERR_BAD);
  EXPECT_EQ(list.GetStateAt(5), 0u);
  ASSERT_EQ(list.SetStateAt(1, UIC_PT_STATE_NONE), UIC_PT_OK);
  EXPECT_EQ(Display(list), (std::vector<uint16_t>{0}));  // a state-0 point is not displayed
  ASSERT_EQ(list.RecomputeActiveTable(), UIC_PT_OK);
  EXPECT_EQ(list.GetActiveCount(), 1);  // the departure point only
  EXPECT_EQ(list.GetActiveSlot(0), 1);
  list.SetListWord(7);
  UIC_PT_DestListBase copy;
  copy.Assign(list);
  EXPECT_EQ(copy.GetListWord(), 7);
  EXPECT_EQ(copy.GetOrderList().GetCount(), 3);
  list.Clear();
  EXPECT_EQ(list.GetListWord(), 0);
  EXPECT_EQ(list.GetOrderList().GetCount(), 2);
}

class DestListPositionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(LOC_PositionFront::Instance(), nullptr); }
  void TearDown() override { LOC_PositionFront::Destroy(); }
  static void SetVehicle(int32_t lon, int32_t lat) {
    LOC_PositionRecord r;
    r.point.position.SetLongitude(lon);
    r.point.position.SetLatitude(lat);
    LOC_PositionFront::Instance()->SetPosition(r, 0);
  }
};

// Vias along one line of latitude; the vehicle stands beyond the third.
//   V1(1000)  V2(2000)  V3(3000)  vehicle(3500)  D(9000)
TEST_F(DestListPositionTest, SortViasOrdersByNearestFromTheVehicleWithTheDestinationLast) {
  SetVehicle(3500 * 256, 0);
  UIC_PT_DestListBase list;
  list.AddPoint(UIC_PT_KIND_DESTINATION, Point(9000 * 256, 0));
  for (int32_t lon : {1000, 2000, 3000}) list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(lon * 256, 0));
  ASSERT_EQ(list.SortVias(0), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 3000 * 256, 2000 * 256, 1000 * 256, 9000 * 256}));

  // Passed via points stay at the head in their order.
  UIC_PT_DestListBase passed;
  passed.AddPoint(UIC_PT_KIND_DESTINATION, Point(9000 * 256, 0));
  for (int32_t lon : {1000, 2000, 3000}) passed.AddPoint(UIC_PT_KIND_VIA_LAST, Point(lon * 256, 0));
  passed.MarkPassed(0);
  ASSERT_EQ(passed.SortVias(0), UIC_PT_OK);
  EXPECT_EQ(Longitudes(passed), (std::vector<int32_t>{0, 1000 * 256, 3000 * 256, 2000 * 256, 9000 * 256}));

  // Kind 1: the destination takes part, so it can come before a farther via point.
  UIC_PT_DestListBase withDestination;
  withDestination.AddPoint(UIC_PT_KIND_DESTINATION, Point(4000 * 256, 0));
  withDestination.AddPoint(UIC_PT_KIND_VIA_LAST, Point(100 * 256, 0));
  ASSERT_EQ(withDestination.SortVias(1), UIC_PT_OK);
  EXPECT_EQ(Longitudes(withDestination), (std::vector<int32_t>{0, 4000 * 256, 100 * 256}));
}

TEST_F(DestListPositionTest, SortViasTiesAndTheDeparturePointReference) {
  // Two vias at the same distance from the vehicle: the earlier keeps its place.
  SetVehicle(0, 0);
  UIC_PT_DestListBase list;
  list.AddPoint(UIC_PT_KIND_DESTINATION, Point(9000 * 256, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(-2000 * 256, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(2000 * 256, 0));
  ASSERT_EQ(list.SortVias(0), UIC_PT_OK);
  EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, -2000 * 256, 2000 * 256, 9000 * 256}));

  // Kind 2 measures from the departure point, not from the vehicle.
  UIC_PT_DestListBase fromDeparture;
  fromDeparture.SetPointAt(0, Point(0, 0));
  Point departure(5000 * 256, 0);
  UIC_PT_DestEntry& entry = fromDeparture.GetEntry(1);
  entry.SetPoint(departure);
  fromDeparture.AddPoint(UIC_PT_KIND_DESTINATION, Point(9000 * 256, 0));
  fromDeparture.AddPoint(UIC_PT_KIND_VIA_LAST, Point(1000 * 256, 0));
  fromDeparture.AddPoint(UIC_PT_KIND_VIA_LAST, Point(4000 * 256, 0));
  ASSERT_EQ(fromDeparture.SortVias(2), UIC_PT_OK);
  EXPECT_EQ(Longitudes(fromDeparture), (std::vector<int32_t>{0, 4000 * 256, 1000 * 256, 9000 * 256}));
}

TEST_F(DestListPositionTest, SortViasAndSetOrderRefuseAndReport) {
  UIC_PT_DestListBase list;
  list.AddPoint(UIC_PT_KIND_DESTINATION, Point(900, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(100, 0));
  list.AddPoint(UIC_PT_KIND_VIA_LAST, Point(200, 0));
  {
    LogCapture log;
    const uint16_t reversed[] = {0, 2, 1, 3};
    ASSERT_EQ(list.SetOrder(4, reversed), UIC_PT_OK);
    EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 200, 100, 900}));
    EXPECT_TRUE(log.lines.empty());
  }
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<uint16_t> positions;
  };
  const Case cases[] = {
      {"count other than all points", 3, {0, 1, 2}},
      {"not starting with the start point", 4, {1, 0, 2, 3}},
      {"a position past the list", 4, {0, 1, 2, 4}},
      {"a position twice", 4, {0, 1, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(list.SetOrder(c.count, c.positions.data()), UIC_PT_ERR_BAD);
    EXPECT_EQ(Longitudes(list), (std::vector<int32_t>{0, 200, 100, 900}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Code:0xf00a4000"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("Line:734"), std::string::npos) << log.lines[0];
  }
  {
    LogCapture log;
    EXPECT_EQ(list.SetOrder(4, nullptr), UIC_PT_ERR_BAD);
    EXPECT_EQ(log.lines.size(), 1u);
  }
  // A listed special point refuses the sort without a report.
  list.AddPoint(UIC_PT_KIND_SPECIAL_C, Point(500, 0));
  {
    LogCapture log;
    EXPECT_EQ(list.SortVias(0), UIC_PT_ERR_BAD);
    EXPECT_TRUE(log.lines.empty());
  }
}

// The stored counts come from the real route storage of the route-data interface.
TEST(DestListStorage, StoredViaCountsComeFromTheRouteStorage) {
  TempDeviceRoot root;
  AL_MemorySystem_Start();
  PDM_If* pdm = PATH_ServiceTable.get();
  ASSERT_NE(pdm, nullptr);
  ASSERT_EQ(pdm->Init(), 0u);
  UIC_PT_DestListBase list;
  ASSERT_EQ(pdm->SetStgHalf70(6), 0u);
  ASSERT_EQ(pdm->SetStgHalf26(1), 0u);
  ASSERT_EQ(pdm->SetStgPointWord8(2, 3), 0u);
  ASSERT_EQ(pdm->SetStgPointWord8(3, 3), 0u);
  ASSERT_EQ(pdm->CountStgPointsInState3(), 2u);
  EXPECT_EQ(list.StoredViaRemaining(), 6 - 2 - 1 - 2);
  EXPECT_EQ(list.StoredViaPassed(), 3);
  // Nothing left never wraps round to a count: an empty setting, and one with more passed than held.
  ASSERT_EQ(pdm->SetStgHalf70(0), 0u);
  ASSERT_EQ(pdm->SetStgHalf26(0), 0u);
  EXPECT_EQ(list.StoredViaRemaining(), 0);
  ASSERT_EQ(pdm->SetStgHalf70(4), 0u);
  ASSERT_EQ(pdm->SetStgHalf26(3), 0u);
  EXPECT_EQ(list.StoredViaRemaining(), 0);
  EXPECT_EQ(list.StoredViaPassed(), 3 + pdm->CountStgPointsInState3());
  pdm->Stop();
  PATH_ServiceTable.destroy();
  AL_MemorySystem_Stop();
}

}  // namespace
