// The readable map source: one text format for the test fixtures and for the sample map, from which
// every data writer (map data set, drawing tiles, matching files, search data) makes its own format,
// so that the map a person sees is the network the engine routes on and the matcher snaps to.
//
// The text, line by line ('#' starts a comment; blank lines are ignored):
//
//   origin <lon> <lat>        south-west corner of the grid below, in decimal degrees
//   spacing <metres>          distance between two grid columns and between two grid lines
//   grid                      an ASCII drawing; every letter or digit is a node named by that character,
//     a---b                   at (column, line) counted from the drawing's last line (south) and its
//     |   |                   first column (west); every other character is decoration
//     c---d
//   end
//   node <name> <lon> <lat>   a node given by its coordinates
//   road <kind> [flags] [key="value"...] : <point> <point> ...
//                             a road through its points, in its stored direction. A point is a node
//                             name or an inline shape point "lon,lat"; the first and the last point are
//                             nodes. Flags: oneway (only in the stored direction), reverse (only against
//                             it), toll, ramp (a connecting link), roundabout (a link of a roundabout's
//                             ring). Keys: name, kana (its reading),
//                             number (route number), id (a stable identifier)
//   noturn <from> <via> <to>  a turn regulation: no turn at node via from the road arriving from node
//                             from onto the road leaving towards node to (the nodes adjacent to via)
//   signal <node>...          traffic signals at these nodes
//   junction <node> name="..." [kana="..."]
//                             a named expressway junction or interchange at the node
//   tollgate <lon> <lat> | @<node>  [name="..."] [kana="..."]
//                             a toll gate (a barrier where each car pays) at a node or at an inline
//                             shape point of a road; a road must pass the place, at most one gate
//                             stands there, and its name has at most 30 characters
//   facility <lon> <lat> | @<node>  key="value"...
//                             a point of interest: name, kana, genre (number), tel, address, kind,
//                             brand (the chain it belongs to: its mark is the brand's image of the
//                             kind's logo, when the logo text has one)
//   area <kind> [key="value"...] : <point> <point> ...
//                             an area through the points of its ring, closed by repeating the first
//                             point (at least four points). Keys: name, id
//   line <kind> [key="value"...] : <point> <point> ...
//                             a line that is not a road (a river, a railway). Keys: name, id
//
// Guidance data at node via, for the road arriving there from its neighbour node from (the two
// adjacent on a road); to is a neighbour of via that the data names as the way on:
//   roadname <from> <via> name="..."
//                             the road name the node gives the arriving road (without such a line
//                             the writers give the road's own name)
//   hwyfacility <from> <via> <to> kind=<IC|ramp|JCT|SA|PA> side=<exit|entrance> [suffix] name="..."
//                             the highway facility at the node, reached by going on towards to; with
//                             suffix its name is shown with the kind's suffix
//   sign <from> <via> <to>="<panel>" [<to>="<panel>" [<to>="<panel>"]]
//                             a direction signboard: one to three panels in order, each a name of at
//                             most ten full-width characters and the neighbour whose way it names
//   offset <from> <via> kind=<3|6> metres=<m>
//                             a point offset of the node for the arriving road (a multiple of 5 m up
//                             to 630 m, of 10 m up to 1,260 m, of 50 m or 100 m beyond)
//   picture <from> <via> <to> metres=<m> [highway]
//                             a junction illustration of the way through to `to`, shown from <m>
//                             metres before the node (distances as for offset); highway: the
//                             highway kind used for guide points. The writer draws the picture.
//   lanes <from> <via> count=<n> [left=<e>] [right=<e>] <to>=<lane>[,<lane>...]@<angle> ...
//                             the lanes of the arriving road: how many (1-15), how many at the left
//                             and right edge lead nowhere the guidance shows (0-3), and for each way
//                             on the lanes (1 the leftmost) that lead to it and its exit angle in
//                             degrees clockwise from straight on (0-359)
//   landmark <via> <lon> <lat> kind=<number> [name="..."]
//                             a landmark near the node, for every road arriving there
//   illustfile <name>         the file that holds the junction pictures, when not the usual one
// Road kinds: expressway, urban_expressway, national, main_local, prefectural, general, minor, ferry.
// Area kinds: sea, land (an island drawn over the sea), water (lakes, ponds, basins), river (a
// river's surface), park, forest, grass, sports, cemetery, beach, building.
// Line kinds: river, stream, railway, tram.
// Areas and lines are only drawn: the routing, matching and search writers ignore them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum class MapRoadKind : uint8_t {
  Expressway,       // national expressway
  UrbanExpressway,  // city expressway
  National,         // national road
  MainLocal,        // main local road
  Prefectural,      // prefectural road
  General,          // other ordinary road
  Minor,            // narrow street, service road
  Ferry,
};

// Coordinates are in 1/256 arc-second, as everywhere in the system.
constexpr int32_t kMapUnitsPerDegree = 921600;

// Where the sample's converter puts the middle of the extract's network: the middle of second-level
// square 533935 (139.6875 E, 35.625 N), so that the whole sample lies in one square of each level.
constexpr int32_t kSampleCentreLon = 128736000;
constexpr int32_t kSampleCentreLat = 32832000;

struct MapPoint {
  int32_t lon = 0;
  int32_t lat = 0;
  bool operator==(const MapPoint& o) const { return lon == o.lon && lat == o.lat; }
};

struct MapNode {
  std::string name;
  MapPoint pos;
  bool signal = false;
  std::string junctionName;  // a named interchange or junction, with its reading
  std::string junctionKana;
};

// One element of a road's shape: a node (index into MapText::nodes) or an inline shape point.
struct MapShapePoint {
  int node = -1;  // -1 for a plain shape point
  MapPoint pos;   // the node's position for a node
};

enum class MapOneWay : uint8_t { Both, Forward, Backward };

struct MapRoad {
  MapRoadKind kind = MapRoadKind::General;
  MapOneWay oneway = MapOneWay::Both;
  bool toll = false;
  bool ramp = false;
  bool roundabout = false;  // a link of a roundabout's ring
  std::string name;
  std::string kana;
  int number = 0;
  std::string id;
  std::vector<MapShapePoint> shape;  // at least two; first and last are nodes
  int line = 0;                      // source line, for messages
};

enum class MapAreaKind : uint8_t {
  Sea,
  Land,
  Water,
  River,
  Park,
  Forest,
  Grass,
  Sports,
  Cemetery,
  Beach,
  Building,
};
constexpr int kMapAreaKindCount = 11;

enum class MapLineKind : uint8_t { River, Stream, Railway, Tram };
constexpr int kMapLineKindCount = 4;

struct MapArea {
  MapAreaKind kind = MapAreaKind::Park;
  std::string name;
  std::string id;
  std::vector<MapPoint> ring;  // closed: the last point repeats the first
  int line = 0;
};

struct MapLine {
  MapLineKind kind = MapLineKind::River;
  std::string name;
  std::string id;
  std::vector<MapPoint> points;  // at least two
  int line = 0;
};

struct MapTurnRule {
  int from = -1;  // node indexes
  int via = -1;
  int to = -1;
};

// A toll gate: where a road passes it, at a node or at one of the road's inline shape points.
struct MapTollGate {
  MapPoint pos;
  int node = -1;  // the node it stands at; -1 at a shape point
  std::string name;
  std::string kana;
  int line = 0;
};

struct MapFacility {
  MapPoint pos;
  int node = -1;  // the node it was placed at, if any
  std::string name;
  std::string kana;
  int genre = 0;
  std::string tel;
  std::string address;
  std::string kind;
  std::string brand;
};

enum class MapGuideKind : uint8_t { RoadName, Facility, Sign, Offset, Picture, Lanes };

// One way on of a lane line: the neighbour, the lanes (0 the leftmost) and the exit angle.
struct MapLaneExit {
  int to = -1;
  std::vector<int> lanes;
  int angle = 0;
};

// Facility kinds as the guidance data numbers them (1 IC ... 5 PA).
enum class MapFacilityKind : uint8_t { IC = 1, Ramp, JCT, SA, PA };

struct MapGuide {
  MapGuideKind kind = MapGuideKind::RoadName;
  int from = -1, via = -1, to = -1;  // node indexes; to only for a facility
  std::string name;                  // road name, facility name
  MapFacilityKind facility = MapFacilityKind::IC;
  bool exitSide = false;
  bool suffix = false;
  std::vector<std::pair<int, std::string>> panels;  // signboard: exit neighbour, panel name
  int offsetKind = 3;
  int metres = 0;  // point offset, picture display distance
  bool highway = false;  // picture of the highway kind
  int laneCount = 0, leftEdge = 0, rightEdge = 0;
  std::vector<MapLaneExit> exits;
  int line = 0;
};

struct MapLandmark {
  int node = -1;
  MapPoint pos;
  int kind = 0;
  std::string name;
  int line = 0;
};

struct MapText {
  std::vector<MapNode> nodes;
  std::vector<MapRoad> roads;
  std::vector<MapTurnRule> turns;
  std::vector<MapFacility> facilities;
  std::vector<MapTollGate> tollGates;
  std::vector<MapArea> areas;
  std::vector<MapLine> lines;
  std::vector<MapGuide> guides;
  std::vector<MapLandmark> landmarks;
  std::string illustFile;  // empty: the usual junction picture file
  std::map<std::string, int> nodeIndex;

  int FindNode(const std::string& name) const {
    auto it = nodeIndex.find(name);
    return it == nodeIndex.end() ? -1 : it->second;
  }
  // The bounding rectangle of every node, shape point and facility: the network's extent.
  void Bounds(MapPoint* southWest, MapPoint* northEast) const;
  // The network's extent grown by every area and line: what a map of it draws.
  void DrawingBounds(MapPoint* southWest, MapPoint* northEast) const;
};

// Parses the text; on failure returns false with "line N: what" in *error.
bool MapText_Parse(const std::string& text, MapText* out, std::string* error);
bool MapText_ParseFile(const std::string& hostPath, MapText* out, std::string* error);
// Writes the coordinate form (node lines, roads, turns, facilities, areas, lines) that MapText_Parse
// reads back to the same content.
std::string MapText_Write(const MapText& map);

const char* MapRoadKind_Name(MapRoadKind kind);
bool MapRoadKind_FromName(const std::string& name, MapRoadKind* kind);
const char* MapAreaKind_Name(MapAreaKind kind);
bool MapAreaKind_FromName(const std::string& name, MapAreaKind* kind);
const char* MapLineKind_Name(MapLineKind kind);
const char* MapFacilityKind_Name(MapFacilityKind kind);
bool MapFacilityKind_FromName(const std::string& name, MapFacilityKind* kind);
bool MapLineKind_FromName(const std::string& name, MapLineKind* kind);

// Metres between two points (spherical earth), for writers that need link lengths.
double MapPoint_DistanceMetres(const MapPoint& a, const MapPoint& b);
