// The arrow sectors of a lane strip as the converter lays out a lane line's ways on.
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
