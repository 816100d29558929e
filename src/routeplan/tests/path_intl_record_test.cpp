// The re-route record: the classification and counting rules as one table over situations, the
// resets, the caps, and the start of a search against a current route behind the route-data
// interface. Nothing in this system fills the re-route areas, so the rules are driven directly.
#include "routeplan/path_intl_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "route_data_double.h"

namespace {

// The eight bytes of the global record, spread out by name. The table rows below give their values
// in this order.
struct Record {
  uint8_t cls, count, class3, class4, sameKey, mark;
  uint16_t key;
};

// Sets all eight bytes, so nothing from an earlier test or row remains in the global record.
void Put(const Record& r) {
  uint8_t* b = PATH_IntlCurrent.bytes;
  b[0] = r.cls, b[1] = r.count, b[2] = r.class3, b[3] = r.class4, b[4] = r.sameKey, b[5] = r.mark;
  PATH_PutLe16(b + 6, r.key);
}

Record Get() {
  const uint8_t* b = PATH_IntlCurrent.bytes;
  return {b[0], b[1], b[2], b[3], b[4], b[5], PATH_Le16(b + 6)};
}

// Comparing bytes is valid because six single bytes followed by a 16-bit key at offset 6 leave no
// padding. A new field must keep it that way.
bool operator==(const Record& a, const Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A situation in which no early rule fires: on the road (state C 1), key 7, count n 1, heading off.
PATH_IntlSituation Base() {
  PATH_IntlSituation s;
  s.heading = 0;
  s.stateC = 1;
  // Equals the key in many of the starting records, so a row reaches the same-key rule unless its
  // edit or an earlier rule prevents it.
  s.positionKey = 7;
  // With n = 1, a road class other than 5 would switch on the alternation rule.
  s.roadClass = 5;
  s.linkIndex = 0;
  s.distance = 100;
  s.count = 1;
  s.further = 0;
  // Half a turn away from heading 0, so the heading rule does not see the two as agreeing.
  s.roadHeading = 0x8000;
  s.roadFlag = 0;
  return s;
}

TEST(RerouteRecord, HeadingDifferenceWrapsAcrossTheZeroDirection) {
  // Differences above 32768 are taken from 65535, not from 65536: 65000 - 500 = 64500, and 65535 -
  // 64500 = 1035. Likewise 32769 gives 32766, while 32768 itself is returned as it is.
  EXPECT_EQ(PATH_IntlHeadingDifference(65000, 500), 1035);
  EXPECT_EQ(PATH_IntlHeadingDifference(500, 65000), 1035);
  EXPECT_EQ(PATH_IntlHeadingDifference(0, 32768), 32768);
  EXPECT_EQ(PATH_IntlHeadingDifference(0, 32769), 32766);
}

TEST(RerouteRecord, UpdateClassifiesAndCounts) {
  struct Row {
    const char* what;
    Record before;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*edit)(PATH_IntlSituation&);
    uint32_t requestWord, routeStatus;
    Record after;
  };
  auto none = [](PATH_IntlSituation&) {};
  // The order of the rules matters. Key 0 gives class 3 even with class3 at 20, so it is tested
  // before the rule that makes class 4 of three class-3 re-routes, but after the alternation of a
  // secondary route. Alternation gives class 2 when c + 1 is a multiple of 3 and the last class
  // was not 2, otherwise 0. A reset clears the counts but keeps the mark, as the 3,000 m row
  // shows, and sameKey starts again at 1 when the key changes.
  const Row rows[] = {
      {"ten re-routes are class 4 whatever the situation", {0, 10, 0, 0, 1, 0, 7}, none, 0x10000, 0,
       {4, 11, 0, 1, 2, 0, 7}},
      {"3,000 m along with n = 1 starts from a reset record", {3, 9, 2, 0, 4, 1, 7},
       [](PATH_IntlSituation& s) { s.distance = 3000; }, 0x10000, 0, {0, 1, 0, 0, 1, 1, 7}},
      {"2,999 m keeps the record", {0, 2, 0, 0, 1, 0, 9}, [](PATH_IntlSituation& s) { s.distance = 2999; },
       0x10000, 0, {3, 3, 1, 0, 1, 1, 7}},
      {"n = 0 resets only from 10,000 m", {0, 2, 0, 0, 1, 0, 9},
       [](PATH_IntlSituation& s) { s.count = 0, s.distance = 9999; }, 0x10000, 0, {3, 3, 1, 0, 1, 1, 7}},
      {"n above 5 resets", {0, 9, 0, 0, 1, 0, 9}, [](PATH_IntlSituation& s) { s.count = 6; }, 0x10000, 0,
       {0, 1, 0, 0, 1, 0, 7}},
      {"heading across zero agrees: class 1", {0, 0, 0, 0, 0, 0, 255},
       [](PATH_IntlSituation& s) { s.heading = 65000, s.roadHeading = 500; }, 0x10000, 0, {1, 1, 0, 0, 1, 0, 7}},
      {"class 1 with request bit 30 becomes 2", {0, 0, 0, 0, 0, 0, 255},
       [](PATH_IntlSituation& s) { s.heading = 65000, s.roadHeading = 500; }, 0x40010000, 0,
       {2, 1, 0, 0, 1, 0, 7}},
      {"road flag 1 spoils the heading rule", {0, 0, 0, 0, 0, 0, 255},
       [](PATH_IntlSituation& s) { s.heading = 100, s.roadHeading = 100, s.roadFlag = 1; }, 0x10000, 0,
       {0, 1, 0, 0, 1, 0, 7}},
      {"key 0 is class 3 and sets the mark", {0, 1, 0, 0, 0, 0, 3},
       [](PATH_IntlSituation& s) { s.positionKey = 0; }, 0x10000, 0, {3, 2, 1, 0, 1, 1, 0}},
      {"off the road is class 0", {0, 1, 0, 0, 0, 0, 7}, [](PATH_IntlSituation& s) { s.stateC = 0; }, 0x10000,
       0, {0, 2, 0, 0, 1, 0, 7}},
      {"off the road after two is not counted", {0, 2, 0, 0, 3, 0, 7},
       [](PATH_IntlSituation& s) { s.stateC = 0; }, 0x10000, 0, {0, 2, 0, 0, 4, 0, 7}},
      {"first re-route with the second flag: class 2", {0, 0, 0, 0, 0, 0, 255},
       [](PATH_IntlSituation& s) { s.secondFlag = 1; }, 0x10000, 0, {2, 1, 0, 0, 1, 0, 7}},
      {"first re-route: class 0", {0, 0, 0, 0, 0, 0, 255}, none, 0x10000, 0, {0, 1, 0, 0, 1, 0, 7}},
      {"n 1 on a road class other than 5 alternates: c + 1 = 3 after class 0 gives 2", {0, 2, 0, 0, 0, 0, 7},
       [](PATH_IntlSituation& s) { s.roadClass = 2; }, 0x10000, 0, {2, 3, 0, 0, 1, 0, 7}},
      {"alternation after class 2 gives 0", {2, 2, 0, 0, 0, 0, 7},
       [](PATH_IntlSituation& s) { s.roadClass = 2; }, 0x10000, 0, {0, 3, 0, 0, 1, 0, 7}},
      {"alternation off the third: 0", {0, 1, 0, 0, 0, 0, 7}, [](PATH_IntlSituation& s) { s.roadClass = 2; },
       0x10000, 0, {0, 2, 0, 0, 1, 0, 7}},
      {"a secondary route alternates before the key rule", {1, 4, 0, 0, 0, 0, 7},
       [](PATH_IntlSituation& s) { s.positionKey = 0; }, 0x10000, 0x4000, {0, 5, 0, 0, 1, 0, 0}},
      {"n unknown with c below 3 alternates", {0, 1, 0, 0, 0, 0, 7},
       [](PATH_IntlSituation& s) { s.count = 0xFFFF; }, 0x10000, 0, {0, 2, 0, 0, 1, 0, 7}},
      {"the same key counts on", {0, 1, 0, 0, 4, 0, 7}, none, 0x10000, 0, {3, 2, 1, 0, 5, 1, 7}},
      {"three class-3 re-routes make the next class 4", {3, 4, 3, 0, 0, 0, 7}, none, 0x10000, 0,
       {4, 5, 3, 1, 1, 0, 7}},
      {"counts stop at 20", {3, 9, 20, 20, 0, 0, 7}, [](PATH_IntlSituation& s) { s.positionKey = 0; },
       0x10000, 0, {3, 10, 20, 20, 1, 1, 0}},
      {"c stops at 20", {0, 20, 0, 20, 0, 0, 7}, none, 0x10000, 0, {4, 20, 0, 20, 1, 0, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Put(r.before);
    // A fresh situation for each row, so one row's edit cannot carry over into the next.
    PATH_IntlSituation s = Base();
    r.edit(s);
    PATH_IntlUpdate(r.requestWord, s, r.routeStatus);
    // The byte fields are cast to int because a stream would print them as characters.
    EXPECT_TRUE(Get() == r.after) << int(Get().cls) << " " << int(Get().count) << " " << int(Get().class3) << " "
                                  << int(Get().class4) << " " << int(Get().sameKey) << " " << int(Get().mark)
                                  << " " << Get().key;
  }
}

TEST(RerouteRecord, SituationIsReadFromTheVehicleRecordAndBothAreas) {
  PATH_PointRecord vehicle;
  vehicle.kindWord = 0x1234;
  vehicle.stateC = 1;
  vehicle.linkTail[0] = 1;
  vehicle.valueE = 77;
  vehicle.valueF = 3;
  uint8_t a[PATH_REROUTE_AREA_A] = {}, b[PATH_REROUTE_AREA_B] = {};
  // Neighbouring fields get different values, so a field read from the wrong offset shows up. Area
  // A holds the link index at 2 and a 32-bit distance at 18; area B holds four 16-bit words from 0
  // on.
  PATH_PutLe16(a + 2, 12);
  PATH_PutLe32(a + 18, 4567);
  PATH_PutLe16(b, 2), PATH_PutLe16(b + 2, 69), PATH_PutLe16(b + 4, 0x4321), PATH_PutLe16(b + 6, 1);
  PATH_IntlSituation s = PATH_IntlSituation::From(vehicle, a, b);
  EXPECT_EQ(s.heading, 0x1234);
  EXPECT_EQ(s.secondFlag, 1);
  EXPECT_EQ(s.positionKey, 77);
  EXPECT_EQ(s.roadClass, 3);
  EXPECT_EQ(s.linkIndex, 12);
  EXPECT_EQ(s.distance, 4567u);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.further, 69);
  EXPECT_EQ(s.roadHeading, 0x4321);
  EXPECT_EQ(s.roadFlag, 1);
}

class RerouteStart : public ::testing::Test {
 protected:
  void SetUp() override {
    RRB_Link l;
    l.first = 100;
    // Three links give the valid link indexes 0 to 2, which the tests below use as the limit.
    route = RouteRecordBuilder().Parcel(1, 1).Links(3, l).Status(0x2000).BuildCurrentRoute(1);
    // Points into the vector's storage, so route must not be resized or replaced while the facade
    // is in use.
    data.facade.current = route.data() + RouteRecordBuilder::kCurrentRecordOffset;
    // In record order: class 2, count 4, class3 1, class4 0, sameKey 3, mark 1 and key 9 in
    // little-endian order. A search loads these bytes before it applies its rules.
    const uint8_t stored[8] = {2, 4, 1, 0, 3, 1, 9, 0};
    std::memcpy(data.facade.currentRef, stored, 8);
  }
  std::vector<uint8_t> route;
  RouteDataDouble data;
  PATH_PointRecord vehicle;
  uint8_t areaA[PATH_REROUTE_AREA_A] = {};
  uint8_t areaB[PATH_REROUTE_AREA_B] = {};
};

TEST_F(RerouteStart, APlainSearchResetsTheRecordAndClearsTheMark) {
  // Without bit 0x10000 the search is no re-route, so the stored record is dropped. The key
  // becomes 255, not 0, because 0 is a key with a rule of its own.
  EXPECT_EQ(PATH_IntlBeginSearch(0, vehicle, areaA, areaB), 0);
  EXPECT_TRUE(Get() == (Record{0, 0, 0, 0, 0, 0, 255}));
}

TEST_F(RerouteStart, AComparingRerouteKeepsTheRecordAsLoaded) {
  // 0x30000 adds 0x20000 to the re-route bit 0x10000; with both set nothing is counted and the
  // stored bytes come through unchanged.
  EXPECT_EQ(PATH_IntlBeginSearch(0x30000, vehicle, areaA, areaB), 0);
  EXPECT_TRUE(Get() == (Record{2, 4, 1, 0, 3, 1, 9}));
}

TEST_F(RerouteStart, ARerouteOnTheRouteIsCountedWithTheRoutesStatus) {
  vehicle.stateC = 1;
  // Equal to the stored key 9, so sameKey goes on from 3 to 4 instead of starting again at 1.
  vehicle.valueE = 9;
  PATH_PutLe16(areaA + 2, 2);  // the last link
  PATH_PutLe16(areaB, 1);
  // status 0x2000 alternates; c + 1 = 5 is no multiple of 3: class 0.
  EXPECT_EQ(PATH_IntlBeginSearch(0x10000, vehicle, areaA, areaB), 0);
  EXPECT_TRUE(Get() == (Record{0, 5, 1, 0, 4, 1, 9}));
  // The route is looked up once between one lock and one unlock, and the lock is released before
  // the search start returns.
  EXPECT_EQ(data.facade.calls, (std::vector<std::string>{"lock", "slot 65535", "unlock"}));
}

TEST_F(RerouteStart, ALinkIndexBeyondTheRouteLeavesTheRecord) {
  // One past the last index, 2. The call still returns 0, but the loaded record is left uncounted.
  PATH_PutLe16(areaA + 2, 3);
  EXPECT_EQ(PATH_IntlBeginSearch(0x10000, vehicle, areaA, areaB), 0);
  EXPECT_TRUE(Get() == (Record{2, 4, 1, 0, 3, 1, 9}));
}

TEST_F(RerouteStart, ARerouteWithoutACurrentRouteFails) {
  data.facade.current = nullptr;
  // A re-route needs a route to compare with, so here, unlike with an index out of range, the
  // caller gets an error.
  EXPECT_EQ(PATH_IntlBeginSearch(0x10000, vehicle, areaA, areaB), PATH_ERR_NO_CURRENT_ROUTE);
}

TEST(RerouteRecord, TraceFlagCopyAndClass) {
  Put({3, 1, 1, 0, 0, 1, 7});
  // Sets the fifth byte, sameKey, from 0 to 1. Clearing the mark then touches only the sixth byte,
  // so class 3 is still returned at the end.
  PATH_RerouteTrace_SetFlag();
  PATH_IntlClearMark();
  uint8_t out[8];
  PATH_IntlCopy(out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 1, 1, 0, 1, 0, 7, 0}));
  EXPECT_EQ(PATH_IntlGetClass(), 3);
}

}  // namespace
