// The arrow sectors of a lane strip as the converter lays out a lane line's ways on, and which lanes
// lead to which way on where the extract tags only how many lanes a road has.
#pragma once

#include <vector>

#include "maptext/maptext.h"

// A lane strip shows one arrow per way on, and two ways on in one sector would show one arrow for
// both: the exits, in their order from left to right, each take their own sector, the nearest to
// their angle that keeps that order; an exit moved out of its sector, or at an angle no sector
// holds (straight back), takes the sector's angle. The sectors, left to right, in degrees clockwise
// from straight on: sharp left [-180, -145), left [-145, -45), bear left [-45, -25), straight
// [-25, 24), bear right [24, 44), right [44, 144), sharp right [144, 179). Sorts the exits by
// angle; false when there are more ways on than sectors.
bool SeparateArrowSectors(std::vector<MapLaneExit>* exits);

// A way on of a junction as the lane layout sees it.
struct LaneWayOn {
  int to = -1;             // the neighbour node the way leads to
  int angle = 0;           // degrees clockwise from straight on, 0-359
  int lanes = 0;           // its lanes in the direction leaving the junction; 0 when untagged
  bool carriesOn = false;  // the arriving road goes on along it
};

// The most lanes a lane record holds: the guidance reads the count from four bits.
constexpr int kMostRecordLanes = 15;

// The lanes of a road arriving with `count` lanes, shared out over its ways on, left lanes to the
// leftmost ways and right lanes to the rightmost. Where one way carries the road on, it keeps the
// lanes it has (all of them when it has as many or more, or is untagged), and the extra lanes go
// to the ways on the side they leave on, one or more lanes each; with no extra lane on a side, the
// road's outer lane on that side also leads to the one way leaving there. Where no way carries the
// road on, the lanes are shared out in order, each way at least one, the rest by the ways' own
// lanes. Every lane leads somewhere and shows one arrow (two where an outer lane also leads off),
// every way on has at least one lane, each in its own arrow sector (SeparateArrowSectors). False,
// and `exits` left empty, when no such layout exists: more ways on one side than lanes for them,
// fewer lanes than ways with no road going on, two ways at one angle or to one node, more ways
// than sectors, or a count outside 1-15.
bool AssignLanes(int count, std::vector<LaneWayOn> ways, std::vector<MapLaneExit>* exits);
