// The ways on of a lane line laid out in arrow sectors of their own, each case worked out by hand
// from the sector bounds.
#include "osm2maptext/lane_sectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ways are sorted left to right and then spread so that no two share a sector. A way that can stay
// keeps its exact angle, and one that moves takes its new sector's fixed angle: 2 and 9 both lie
// in the straight-on sector, so 2 stays and 9 becomes 34. The move goes right while a sector is
// free there; 170 and 175 are already in the last one, so 170 drops back to 90.
TEST(LaneSectors, EachWayOnTakesItsOwnSectorNearestItsAngleInOrder) {
  struct Case {
    const char* what;
    std::vector<int> angles;    // as given, in any order
    std::vector<int> expected;  // left to right
  };
  // Angles run clockwise from straight on, 0 to 359, so 352 is 8 degrees to the left and sorts
  // before 4.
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
    // The vector is sorted and changed in place. A refusal ends the whole test, as there would be
    // no layout to compare.
    ASSERT_TRUE(SeparateArrowSectors(&exits));
    std::vector<int> got;
    for (const MapLaneExit& e : exits) got.push_back(e.angle);
    // Comparing whole vectors checks the order as well as the angles.
    EXPECT_EQ(got, c.expected);
  }
  // Seven sectors cannot hold eight ways, so the call must refuse whatever the angles are.
  std::vector<MapLaneExit> eight(8);
  EXPECT_FALSE(SeparateArrowSectors(&eight));
}

// The lanes of an arriving road shared out over its ways on, each case worked out by hand: the
// ways as given (node, angle, own lanes, whether the road goes on along it) and the lane line the
// sharing gives, ways left to right as "node=lanes@angle" with lanes from 1, or "" where no sound
// sharing exists.
TEST(LaneSectors, LanesAreSharedLeftToRightOverTheWaysOn) {
  struct Way {
    // A lanes value of 0 stands for a way without a lane count of its own.
    int to, angle, lanes;
    bool on;
  };
  struct Case {
    const char* what;
    int count;
    std::vector<Way> ways;
    // The empty string also means that AssignLanes must return false.
    const char* expected;
  };
  // Lanes beyond those the road on needs go to the ways leaving beside it. With four lanes and one
  // going on, three are spare for two ways on the right: lane 2 goes to the nearer, lanes 3 and 4
  // to the outer. With none spare, a leaving way shares the outermost lane on its side, as lane 2
  // in "1=1,2@0 2=2@90". A lane shows at most two arrows, so a second way leaving on that side
  // makes the sharing fail.
  const Case cases[] = {
      {"two lanes go on, a street leaves right: the right lane leads there too", 2,
       {{1, 0, 2, true}, {2, 90, 0, false}}, "1=1,2@0 2=2@90"},
      {"and left: the left lane", 2, {{1, 270, 0, false}, {2, 2, 0, true}}, "1=1@270 2=1,2@2"},
      {"an untagged road on keeps every lane", 3, {{1, 0, 0, true}, {2, 90, 0, false}}, "1=1,2,3@0 2=3@90"},
      {"three lanes, two go on: the extra one leaves with the way on the right", 3,
       {{1, 0, 2, true}, {2, 30, 1, false}}, "1=1,2@0 2=3@30"},
      {"four lanes, two go on, two ways leave right: one lane each", 4,
       {{1, 0, 2, true}, {2, 40, 0, false}, {3, 100, 0, false}}, "1=1,2@0 2=3@40 3=4@100"},
      {"four lanes, one goes on, two right: the outer way takes the spare lane", 4,
       {{1, 0, 1, true}, {2, 40, 0, false}, {3, 100, 0, false}}, "1=1@0 2=2@40 3=3,4@100"},
      {"extra lanes on both sides: one to each side", 4,
       {{1, 270, 0, false}, {2, 0, 2, true}, {3, 90, 0, false}}, "1=1@270 2=2,3@0 3=4@90"},
      {"one extra lane with a way on each side: to the right, the left way from the outer lane", 3,
       {{1, 270, 0, false}, {2, 0, 2, true}, {3, 90, 0, false}}, "1=1@270 2=1,2@0 3=3@90"},
      {"a crossroads with every lane going on", 2,
       {{1, 270, 0, false}, {2, 0, 0, true}, {3, 90, 0, false}}, "1=1@270 2=1,2@0 3=2@90"},
      {"a fork with no road going on: lanes in order, the rest by the ways' own lanes", 3,
       {{1, 325, 2, false}, {2, 30, 1, false}}, "1=1,2@325 2=3@30"},
      {"an even fork of untagged ways: the spare lane to the left one", 3,
       {{1, 325, 0, false}, {2, 30, 0, false}}, "1=1,2@325 2=3@30"},
      {"one way on, fewer lanes: every lane leads there", 3, {{1, 4, 2, true}}, "1=1,2,3@4"},
      {"ways on in one sector move apart, the lanes stay with them", 2,
       {{1, 0, 1, true}, {2, 10, 0, false}}, "1=1@0 2=2@34"},
      {"two ways leave right with no spare lane: one lane cannot show three arrows", 2,
       {{1, 0, 2, true}, {2, 40, 0, false}, {3, 100, 0, false}}, ""},
      {"one lane with ways on both sides of the road going on", 1,
       {{1, 270, 0, false}, {2, 0, 0, true}, {3, 90, 0, false}}, ""},
      {"no road going on and more ways than lanes", 2,
       {{1, 270, 0, false}, {2, 0, 0, false}, {3, 90, 0, false}}, ""},
      {"two roads going on: which keeps the lanes is unknown, so shared in order", 2,
       {{1, 325, 0, true}, {2, 30, 0, true}}, "1=1@325 2=2@30"},
      {"two ways at one angle have no left and right", 3, {{1, 0, 0, true}, {2, 0, 0, false}}, ""},
      {"two ways to one node", 3, {{1, 0, 0, true}, {1, 90, 0, false}}, ""},
      {"sixteen lanes: more than the record's count holds", 16, {{1, 0, 0, true}, {2, 90, 0, false}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LaneWayOn> ways;
    for (const Way& w : c.ways) {
      LaneWayOn on;
      on.to = w.to;
      on.angle = w.angle;
      on.lanes = w.lanes;
      on.carriesOn = w.on;
      ways.push_back(on);
    }
    // Starts with one leftover exit, so the cases expecting "" pass only if AssignLanes clears the
    // vector even when it returns false.
    std::vector<MapLaneExit> exits(1);
    const bool shared = AssignLanes(c.count, ways, &exits);
    std::string got;
    for (const MapLaneExit& e : exits) {
      got += (got.empty() ? "" : " ") + std::to_string(e.to) + "=";
      // Lanes are stored from 0 and written from 1, so stored lanes 0 and 1 print as "1,2".
      for (size_t k = 0; k < e.lanes.size(); ++k) got += (k ? "," : "") + std::to_string(e.lanes[k] + 1);
      // This is the angle after the ways have been moved apart: ways given at 0 and 10 print as @0
      // and @34.
      got += "@" + std::to_string(e.angle);
    }
    // The first character of the expected text decides the result wanted: a terminator there means
    // a refusal.
    EXPECT_EQ(shared, *c.expected != 0);
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
