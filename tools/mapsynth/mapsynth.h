// The map text of a synthetic country, in the readable map format of tools/maptext: a rectangle of
// first-level grid squares (1 degree x 40 minutes each), every square divided into settlement cells
// (cells x cells), each cell holding a city, a town or a village with its own street grid, or left
// empty; national roads join the settlements along every other row and every other column of cells
// and run on through them on their middle streets (or beside them on bypasses), prefectural roads
// join them along the others; a
// toll expressway runs along the middle row and the middle column of the country, with an
// interchange (a ramp and a named junction, with two lanes each way where the ramp forks off) at
// every city it passes. Cities have one-way streets, signals and turn bans at their centre; every
// settlement has named roads with readings and a few facilities. The same options and seed give the
// same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MS_Options {
  int squaresEast = 4, squaresNorth = 4;  // the country's size in first-level grid squares
  int southWestMesh = 5339;               // the first-level grid square at its south-west corner
  int cells = 8;                          // settlement cells along each side of a square (1-16)
  // The streets a side of each settlement, as a share of its kind's (city 70, town 30, village 10;
  // at least 3): 0.05 to 1.
  double streetScale = 1.0;
  // A national route passes each settlement on a bypass beside its middle street, meeting the
  // streets at the settlement's two edges and its centre alone, in place of running on the middle
  // street through every crossing: the trunk roads of a full-size country then name few enough
  // nodes for one network unit over the whole country. Off here, as the lighter countries of the
  // tests and benches are drawn; mapsynth-write turns it on unless told otherwise.
  bool bypasses = false;
  uint32_t seed = 1;
};

// What the text holds, counted as the map writers count it (a link joins two neighbouring nodes of
// a road).
struct MS_Counts {
  size_t nodes = 0, links = 0, roads = 0;
  size_t cities = 0, towns = 0, villages = 0;
  size_t interchanges = 0, turnBans = 0, facilities = 0, lanes = 0;
};

// False with a message when the options name no country (sizes out of range, a mesh code that is no
// first-level grid square).
bool MS_WriteCountry(const MS_Options& options, std::string* text, MS_Counts* counts, std::string* error);
