/*
 * Checks the store of the current vehicle position through LOC_PositionFront, the single front
 * object that owns access to it. Records go in with SetPosition or SetRecord and come back through
 * several getters, while TakeChange hands out a pending change identifier once. The front lives
 * from the first Instance call to Destroy, so the tests destroy it to get a store with its initial
 * values. The last test makes chosen allocations fail, to cover a front without a store and no
 * front at all.
 */
#include "navcontrol/loc_position_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "navcontrol/loc_position_store.h"
#include "routeplan/path_control.h"
#include "wincompat/testing/alloc_failure.h"

namespace {

// Gives each test a newly built front and store, since TearDown destroys the shared instance and
// the next SetUp creates it again.
class PositionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    front_ = LOC_PositionFront::Instance();
    ASSERT_NE(front_, nullptr);
    ASSERT_NE(front_->GetStore(), nullptr);
  }
  void TearDown() override { LOC_PositionFront::Destroy(); }

  // The other fields keep their constructed defaults, so the identifier is all that differs
  // between two calls.
  void StoreWithId(uint32_t id) {
    LOC_PositionRecord record;
    record.point.changeId = id;
    front_->SetPosition(record, 0);
  }

  // Points at the shared instance and dangles after Destroy; a test that destroys the front itself
  // must fetch it again before the next use.
  LOC_PositionFront* front_ = nullptr;
};

TEST_F(PositionStoreTest, FreshRecordHoldsTheConstructedDefaults) {
  LOC_PositionRecord out;
  // Preset to values other than the expected defaults, so a getter that wrote nothing would be
  // noticed.
  out.word = 77;
  out.byte = 0;
  front_->GetPosition(&out, 0);
  EXPECT_EQ(out.byte, 0xFF);
  EXPECT_EQ(out.word, 0u);
  EXPECT_EQ(out.point.position.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(out.point.position.GetLatitude(), GEO_INVALID);
  EXPECT_EQ(out.point.kindWord, 0x4000);
  // Starts at 9 to show that TakeChange writes 0 when nothing is pending. Without a store the
  // output is left alone instead, as the last test checks.
  uint32_t change = 9;
  EXPECT_EQ(front_->TakeChange(&change), 0u);
  EXPECT_EQ(change, 0u);
}

// Each row: the identifiers stored in turn, then what two takes answer.
TEST_F(PositionStoreTest, ChangeIdentifierIsHandedOutOncePerChange) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t firstTake;
    uint32_t secondTake;
  };
  const Case cases[] = {
      {"same id twice is one change", {5, 5}, 5, 0},
      {"id 0 forgets the last id, so 5 again is new", {5, 0, 5}, 5, 0},
      {"id 0 alone leaves nothing pending", {0}, 0, 0},
      {"a later id replaces a pending one", {5, 6}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store remembers the last identifier. Without a new one, the first row's 5 would still be
    // known when the second row stores its 5.
    LOC_PositionFront::Destroy();
    front_ = LOC_PositionFront::Instance();
    for (uint32_t id : c.ids) StoreWithId(id);
    uint32_t change = 0;
    EXPECT_EQ(front_->TakeChange(&change), c.firstTake);
    EXPECT_EQ(change, c.firstTake);
    EXPECT_EQ(front_->TakeChange(&change), c.secondTake);
  }
  // Taken and then the same id again: no new change, until an id 0 came between.
  StoreWithId(7);
  // The last row left 6 as the remembered identifier, so the 7 just stored counts as a change.
  uint32_t change = 0;
  EXPECT_EQ(front_->TakeChange(&change), 7u);
  StoreWithId(7);
  EXPECT_EQ(front_->TakeChange(&change), 0u);
  // Taking a change does not forget its identifier, which is why the second 7 gave nothing.
  // Storing 0 does forget it, and the 7 after it is pending again.
  StoreWithId(0);
  StoreWithId(7);
  EXPECT_EQ(front_->TakeChange(&change), 7u);
}

TEST_F(PositionStoreTest, WholeRecordAndPointRoundTrip) {
  LOC_PositionRecord in;
  in.point.position.SetLongitude(1000);
  in.point.position.SetLatitude(2000);
  in.point.travelledDistance = 4321;
  in.point.changeId = 3;
  in.word = 0xABCD;
  in.byte = 4;
  front_->SetPosition(in, 99);
  LOC_PositionRecord out;
  front_->GetPosition(&out, 0);
  EXPECT_EQ(out.point.position.GetLongitude(), 1000);
  EXPECT_EQ(out.point.position.GetLatitude(), 2000);
  EXPECT_EQ(out.point.travelledDistance, 4321u);
  EXPECT_EQ(out.word, 0xABCDu);
  EXPECT_EQ(out.byte, 4);

  // The record operations see the same point and track the identifier the same way.
  PATH_PointRecord point;
  // Reads the point alone, without word and byte; it is then altered and written back through
  // SetRecord.
  front_->GetRecord(&point);
  EXPECT_EQ(point.travelledDistance, 4321u);
  point.travelledDistance = 1;
  point.changeId = 8;
  front_->SetRecord(point);
  PATH_PointRecord back;
  front_->CopyCurrentPosition(&back, 1);
  EXPECT_EQ(back.travelledDistance, 1u);
  uint32_t change = 0;
  // Identifier 3 from SetPosition was never taken; 8 has replaced it, so one take answers the
  // newer value.
  EXPECT_EQ(front_->TakeChange(&change), 8u);
  point.changeId = 9;
  front_->SetRecord(point, 0x1234);
  EXPECT_EQ(front_->TakeChange(&change), 9u);
  // SetRecord leaves the two values behind the point alone.
  front_->GetPosition(&out, 0);
  // Two SetRecord calls came in between, and the word is still the one SetPosition stored.
  EXPECT_EQ(out.word, 0xABCDu);
}

TEST_F(PositionStoreTest, LocationBaseGroupsStartAsConstructedAndRoundTrip) {
  uint8_t status[8];
  // 0x55 occurs nowhere in the expected bytes, so the comparison proves that all eight were
  // written.
  std::memset(status, 0x55, sizeof status);
  front_->GetStatus(status);
  const uint8_t fresh[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(status, fresh, 8), 0);
  const uint8_t set[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  front_->SetStatus(set);
  front_->GetStatus(status);
  EXPECT_EQ(std::memcmp(status, set, 8), 0);

  GeoPoint position;
  uint8_t link[6] = {};
  uint16_t value = 0;
  // The return value is the stored word, 3 in a fresh store; the position, link and value come
  // back through the pointers.
  EXPECT_EQ(front_->GetLinkPoint(&position, link, &value), 3u);
  EXPECT_EQ(position.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(link[0], 0xFF);
  EXPECT_EQ(link[5], 0xFF);
  EXPECT_EQ(value, 0xFFFF);
  const uint32_t word = 11;
  GeoPoint at(GEO_Pair{100, 200});
  const uint8_t id[6] = {1, 2, 3, 4, 5, 6};
  const uint16_t v = 42;
  // The word and the value are passed by address. The word set here, 11, is what the next
  // GetLinkPoint returns.
  front_->SetLinkPoint(&word, at, id, &v);
  EXPECT_EQ(front_->GetLinkPoint(&position, link, &value), 11u);
  EXPECT_EQ(position.GetLatitude(), 200);
  EXPECT_EQ(std::memcmp(link, id, 6), 0);
  EXPECT_EQ(value, 42);

  LOC_SensorData data;
  front_->GetSensorData(&data);
  EXPECT_EQ(data.headPosition.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(data.entries[9].position.GetLatitude(), GEO_INVALID);
  EXPECT_EQ(data.tailValue, 0u);
  // The changed fields lie at the head, in a middle entry and in the tail, so a copy that stops
  // short would lose one of them.
  data.headWord = 3;
  data.entries[4].word = 17;
  data.entries[4].position.SetLatitude(-5);
  data.tailB[8] = 9;
  front_->SetSensorData(data);
  LOC_SensorData back;
  front_->GetSensorData(&back);
  EXPECT_EQ(back.headWord, 3);
  EXPECT_EQ(back.entries[4].word, 17u);
  EXPECT_EQ(back.entries[4].position.GetLatitude(), -5);
  EXPECT_EQ(back.tailB[8], 9);

  // The start and stop operations keep the record as it was.
  front_->Start1();
  front_->Start2();
  front_->Stop();
  front_->GetStatus(status);
  EXPECT_EQ(std::memcmp(status, set, 8), 0);
}

TEST_F(PositionStoreTest, AccessorTableHoldsTheSameFunctions) {
  EXPECT_EQ(LOC_PositionTable.release, &LOC_PositionFront::Destroy);
  LOC_PositionFront::InstallAccess();
  EXPECT_EQ(LOC_PositionFront::InstanceViaTable(), front_);
  EXPECT_EQ(LOC_PositionInstanceViaTable(), front_);  // what route planning and guidance call
  // Leaves a change pending on purpose: if the table's destroy and create kept the old store, the
  // take below would answer 5 instead of 0.
  StoreWithId(5);
  LOC_PositionFront::DestroyViaTable();
  // The old pointer is invalid after the destroy, so front_ has to be replaced before it is used
  // again.
  front_ = static_cast<LOC_PositionFront*>(LOC_PositionFront::InstanceViaTable());
  ASSERT_NE(front_, nullptr);
  uint32_t change = 0;
  EXPECT_EQ(front_->TakeChange(&change), 0u);  // a fresh store
  // Puts an empty access table back, because the installed one is global and would stay for later
  // tests. TearDown calls Destroy directly and does not need it.
  LOC_SetPositionAccess({});
}

// The route control reads the vehicle position through the real front.
TEST_F(PositionStoreTest, RouteControlTakesTheVehiclePositionFromTheStore) {
  LOC_PositionRecord in;
  in.point.position.SetLongitude(123456);
  in.point.position.SetLatitude(654321);
  in.point.valueD = 77;
  front_->SetPosition(in, 0);
  PATH_PointRecord seen;
  front_->CopyCurrentPosition(&seen, 1);
  EXPECT_EQ(seen.position.GetLongitude(), 123456);
  EXPECT_EQ(seen.valueD, 77);
}

// A front whose store could not be made changes nothing and leaves every output as it was.
TEST(PositionStoreWithoutStore, FrontWithoutStoreLeavesOutputsAlone) {
  // An existing front would be returned as it is, with its store, and no allocation would be there
  // to fail. That is also why this test does without the fixture, whose SetUp creates one.
  LOC_PositionFront::Destroy();
  TestAlloc_FailAt(0);  // the store is the first allocation
  LOC_PositionFront* front = LOC_PositionFront::Instance();
  // The outcome is read first and the failure then switched off, before the assertions, so that no
  // later allocation is hit.
  const bool failed = TestAlloc_Failed();
  TestAlloc_FailAt(-1);
  ASSERT_TRUE(failed);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->GetStore(), nullptr);

  // Every output below gets a recognisable value beforehand; finding it again shows that the
  // getter did not write.
  LOC_PositionRecord out;
  out.word = 12;
  out.byte = 34;
  out.point.position.SetLongitude(5);
  LOC_PositionRecord in;
  in.point.changeId = 5;
  front->SetPosition(in, 0);
  front->GetPosition(&out, 0);
  EXPECT_EQ(out.word, 12u);
  EXPECT_EQ(out.byte, 34);
  EXPECT_EQ(out.point.position.GetLongitude(), 5);
  uint32_t change = 99;
  EXPECT_EQ(front->TakeChange(&change), 0u);
  EXPECT_EQ(change, 99u);
  uint8_t status[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  front->GetStatus(status);
  EXPECT_EQ(status[0], 9);
  GeoPoint position(GEO_Pair{1, 2});
  uint8_t link[6] = {7, 7, 7, 7, 7, 7};
  uint16_t value = 3;
  // Returns 0 here, unlike the 3 of a fresh store.
  EXPECT_EQ(front->GetLinkPoint(&position, link, &value), 0u);
  EXPECT_EQ(position.GetLongitude(), 1);
  EXPECT_EQ(link[0], 7);
  EXPECT_EQ(value, 3);
  PATH_PointRecord point;
  point.travelledDistance = 66;
  front->CopyCurrentPosition(&point, 1);
  EXPECT_EQ(point.travelledDistance, 66u);
  // Removes the front without a store, since Instance would otherwise keep returning it.
  LOC_PositionFront::Destroy();

  // When not even the front can be made, there is no front.
  TestAlloc_FailAt(1);
  // Allocation 0, the store, succeeds and allocation 1, the front itself, fails, so Instance
  // returns null.
  EXPECT_EQ(LOC_PositionFront::Instance(), nullptr);
  TestAlloc_FailAt(-1);
  // The failed attempt is not remembered: the next call tries again and succeeds.
  EXPECT_NE(LOC_PositionFront::Instance(), nullptr);
  LOC_PositionFront::Destroy();
}

}  // namespace
