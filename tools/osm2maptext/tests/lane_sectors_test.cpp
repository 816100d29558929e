// The ways on of a lane line laid out in arrow sectors of their own, each case worked out by hand
// from the sector bounds.
#include "osm2maptext/lane_sectors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LaneSectors, EachWayOnTakesItsOwnSectorNearestItsAngleInOrder) {
  struct Case {
    const char* what;
    std::vector<int> angles;    // as given, in any order
    std::vector<int> expected;  // left to right
  };
  const Case cases[] = {
      {"a motorway exit 7 degrees off the road on (the sample's n197)", {2, 9}, {2, 34}},
      {"given right to left: sorted first", {16, 6}, {6, 34}},
      {"the road on left of straight, the exit right of it", {352, 4}, {352, 34}},
      {"three ways in three sectors stay", {330, 0, 30}, {330, 0, 30}},
      {"two right turns: the right one moves out", {90, 100}, {90, 160}},
      {"two sharp right turns: no sector beyond, the left one moves", {170, 175}, {90, 175}},
      {"an angle at the end of the last sector: no arrow holds it", {179}, {160}},
      {"straight back", {180}, {160}},
      {"seven ways straight on fill all seven sectors", {0, 0, 0, 0, 0, 0, 0}, {198, 270, 325, 0, 34, 90, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MapLaneExit> exits;
    for (int a : c.angles) {
      MapLaneExit e;
      e.angle = a;
      exits.push_back(e);
    }
    ASSERT_TRUE(SeparateArrowSectors(&exits));
    std::vector<int> got;
    for (const MapLaneExit& e : exits) got.push_back(e.angle);
    EXPECT_EQ(got, c.expected);
  }
  std::vector<MapLaneExit> eight(8);
  EXPECT_FALSE(SeparateArrowSectors(&eight));
}

}  // namespace
