// The complete map data set of a readable map: ALLDATA.KWI with its header, management data and
// parcel directory blocks of every level, the parcel data of the map's roads, the route network
// index, file table and units, FACIL.TBL, ROAD.TBL, the toll tables, EXTDATA.KWI, and HWYID.TBL at
// the device's "\00\MAP\" folder. Paths in KWW_DeviceSet are relative to the device root.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mapwriter/kwi_writer.h"

struct MapText;

constexpr const char* KWW_MAP_ROOT = "Storage Card/kiwi/";
constexpr const char* KWW_HWYID_FILE = "00/MAP/HWYID.TBL";

struct KWW_DeviceSet {
  std::map<std::string, std::string> files;  // device-relative path -> bytes
  int meshCode = 0;  // the first-level grid square at the south-west corner
  int squaresEast = 1, squaresNorth = 1;
  size_t parcelBlocks = 0;  // parcel data blocks and sub-blocks written
  size_t roadNames = 0;
  bool thinnedStreets = false;  // level 0 of the route network leaves the minor streets out
  bool mainRoadsOnly = false;   // and the general roads too
  std::vector<size_t> netUnits;  // the route network's units per level, from the lowest
  // The road kinds (bit k for MapRoadKind k) whose links the upper level's parcel records hold in
  // their link sections: the level's classes that its most crowded parcel's record can take.
  uint32_t upperLinkKinds = 0;
  // The boxes of the route network's level-0 units (west, south, east, north; 1/256 arc-second): a
  // unit holds the nodes inside its box, west and south edges included.
  std::vector<std::array<int32_t, 4>> lowUnitBoxes;
  // Where each guidance entry lies in its parcel's guidance record: the word offset by (road, node
  // ordinal in the road) of the point at which the road arrives at the node.
  std::map<std::pair<int, int>, uint16_t> guideEntries;
};

// The parcel code words of a parcel's south-west corner (1/256 arc-second).
uint32_t KWW_CodeWord(int32_t corner);

// What a map data set holds beyond its map: the route network's levels from the lowest up (1: level
// 0 alone, as a search that never climbs sees the map; 2: level 0 and the upper level; 3: the join
// level too, one unit of the expressways and national roads over the whole map, where the upper
// level has more than one unit).
// Whether level 0 of the route network leaves the minor streets out (route planning then joins an end
// on such a street to the network through the parcel-road search, which ends on the main roads).
enum class KWW_StreetThinning : uint8_t {
  Auto,  // for a map over several first-level squares, or when the whole network's file table outgrows
         // the device's block; when the table still outgrows it, level 0 keeps the main roads alone
  Off,
  On,
};

struct KWW_MapSetOptions {
  int networkLevels = 3;
  KWW_StreetThinning thinning = KWW_StreetThinning::Auto;
};

bool KWW_BuildMapDataSet(const MapText& map, KWW_DeviceSet* out, std::string* error,
                         const KWW_MapSetOptions& options = KWW_MapSetOptions());
bool KWW_WriteDeviceFiles(const KWW_DeviceSet& set, const std::string& deviceRoot, std::string* error);
