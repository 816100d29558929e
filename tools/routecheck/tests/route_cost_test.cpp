// The route check's cost check (e) on its drawn fixture: the search's own costs computed over the
// fixture's roads, the way a route's shape and pgRouting's path are mapped onto its links, and the
// verdicts on routes whose costs the fixture fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "maptext/maptext.h"
#include "routecheck/road_graph.h"
#include "routecheck/route_cost.h"

namespace {

constexpr uint16_t kStandard = 0x0000, kShortest = 0x0001;

class CostCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/cost.map", &map_, &error))
        << error;
    graph_ = std::make_unique<RC_RoadGraph>(map_);
    std::string text;
    ASSERT_TRUE(ReadText(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/cost.map", &text));
    ASSERT_TRUE(RC_BuildCostModels(*graph_, text, {kStandard, kShortest}, &models_, &error)) << error;
    ASSERT_EQ(models_.size(), 2u);
  }

  static bool ReadText(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    std::fclose(f);
    return true;
  }

  int Node(const char* name) const { return map_.FindNode(name); }
  // The link of road kind `kind` between two named nodes, driven from the first.
  RC_Drive Drive(const char* from, const char* to, MapRoadKind kind) const {
    const int a = Node(from), b = Node(to);
    for (size_t l = 0; l < graph_->Links().size(); ++l) {
      if (graph_->Links()[l].road->kind != kind) continue;
      if (graph_->FromNode(l) == a && graph_->ToNode(l) == b) return RC_Drive{l, true};
      if (graph_->FromNode(l) == b && graph_->ToNode(l) == a) return RC_Drive{l, false};
    }
    ADD_FAILURE() << "no link " << from << "-" << to;
    return RC_Drive{};
  }
  RC_Drive Town(const char* a, const char* b) const { return Drive(a, b, MapRoadKind::General); }
  RC_Drive Expressway() const { return Drive("a", "b", MapRoadKind::Expressway); }
  RC_Drive Bent() const { return Drive("a", "m", MapRoadKind::Minor); }
  double Metres(const std::vector<RC_Drive>& path) const {
    double m = 0;
    for (const RC_Drive& d : path) m += graph_->LinkLength(d.link);
    return m;
  }

  MapText map_;
  std::unique_ptr<RC_RoadGraph> graph_;
  std::vector<RC_CostModel> models_;
};

// The standard condition's costs make the longer expressway the cheaper way from a to b: a route
// along it is no finding, though it is longer than pgRouting's shortest way.
TEST_F(CostCheck, LongerButCheaperRouteIsNoFinding) {
  const std::vector<RC_Drive> shortest = {Town("a", "m"), Town("m", "b")};
  const std::vector<RC_Drive> route = {Expressway()};
  ASSERT_GT(Metres(route), Metres(shortest) * 1.05);
  const RC_CostVerdict v = RC_JudgeCost(*graph_, models_[0], route, shortest, false);
  ASSERT_TRUE(v.costed);
  EXPECT_LT(v.route, v.other);
  EXPECT_FALSE(v.dearer);
  // Each of the shortest way's links and turns has its cost.
  uint32_t c = 0;
  EXPECT_TRUE(models_[0].LinkCost(Town("a", "m"), &c));
  EXPECT_GT(c, 0u);
  EXPECT_TRUE(models_[0].TurnCost(Town("a", "m"), Town("m", "b"), &c));
}

// Routes dearer than the shortest way: a fault unless a rule of the search names them.
TEST_F(CostCheck, DearerRoutesAreFaultsUnlessARuleAllowsThem) {
  const std::vector<RC_Drive> shortest = {Town("a", "m"), Town("m", "b"), Town("b", "z")};
  struct Case {
    const char* what;
    std::vector<RC_Drive> route;
    int model;
    bool upperLevel;
    const char* rule;  // null: a fault
  };
  const RC_Drive back{Town("a", "m").link, false};
  const Case cases[] = {
      // Made dearer by hand: a loop back to a and out again.
      {"loop", {Town("a", "m"), back, Town("a", "m"), Town("m", "b"), Town("b", "z")}, 0, true, nullptr},
      // The same middle, another first link.
      {"bent first link", {Bent(), Town("m", "b"), Town("b", "z")}, 0, false, "end rule"},
      // The expressway under the shortest condition, dearer than the town road: allowed where the
      // search climbs to an upper level, a fault where the map has none.
      {"expressway, upper level", {Expressway()}, 1, true, "level climb"},
      {"expressway, one level", {Expressway()}, 1, false, nullptr},
      // Two links only: no shared middle, so no end rule.
      {"bent, two links", {Bent(), Town("m", "b")}, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The ways that end at b are measured against the town road to b.
    const bool toB = c.route.size() < 3;
    const std::vector<RC_Drive> other =
        toB ? std::vector<RC_Drive>{Town("a", "m"), Town("m", "b")} : shortest;
    const RC_CostVerdict v =
        RC_JudgeCost(*graph_, models_[static_cast<size_t>(c.model)], c.route, other, c.upperLevel);
    ASSERT_TRUE(v.costed);
    EXPECT_TRUE(v.dearer) << v.route << " against " << v.other;
    if (c.rule == nullptr) {
      EXPECT_EQ(v.rule, nullptr) << v.rule;
    } else {
      ASSERT_NE(v.rule, nullptr);
      EXPECT_STREQ(v.rule, c.rule);
    }
  }
}

// With the level-0 units known, a level climb is a dearer route whose other way drives a lesser road
// in a unit that holds neither end of the route: one unit round a and one round b leave m to the
// upper level alone, which holds the expressway but not the town road through m; a unit that holds
// m as well as a lets the search see the town road, and the expressway is a fault.
TEST_F(CostCheck, ALevelClimbDrivesWhereTheEndsUnitsDoNotReach) {
  const std::vector<RC_Drive> town = {Town("a", "m"), Town("m", "b")};
  const MapPoint a = map_.nodes[static_cast<size_t>(Node("a"))].pos,
                 m = map_.nodes[static_cast<size_t>(Node("m"))].pos,
                 b = map_.nodes[static_cast<size_t>(Node("b"))].pos;
  // A box from a point's longitude to another's (the west edge in, the east edge out), a degree high.
  auto box = [](int32_t west, int32_t east, int32_t lat) {
    return std::array<int32_t, 4>{west, lat - kMapUnitsPerDegree, east, lat + kMapUnitsPerDegree};
  };
  struct Case {
    const char* what;
    std::vector<std::array<int32_t, 4>> units;
    const char* rule;
  };
  const Case cases[] = {
      {"m in no end's unit",
       {box(a.lon - 100, a.lon + 100, a.lat), box(b.lon - 100, b.lon + 100, b.lat)},
       "level climb"},
      {"m in the start's unit",
       {box(a.lon - 100, m.lon + 100, a.lat), box(b.lon - 100, b.lon + 100, b.lat)},
       nullptr},
      // The units overlap at their margins: a in the margin of a unit reaching m is searched in
      // its own unit alone, the one whose middle is nearest it.
      {"m in a unit whose margin holds a",
       {box(a.lon - 100, a.lon + 100, a.lat), box(a.lon - 50, m.lon + 100, a.lat),
        box(b.lon - 100, b.lon + 100, b.lat)},
       "level climb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RC_CostVerdict v = RC_JudgeCost(*graph_, models_[1], {Expressway()}, town, true, c.units);
    ASSERT_TRUE(v.costed);
    ASSERT_TRUE(v.dearer);
    if (c.rule == nullptr) {
      EXPECT_EQ(v.rule, nullptr) << v.rule;
    } else {
      ASSERT_NE(v.rule, nullptr);
      EXPECT_STREQ(v.rule, c.rule);
    }
  }
}

// A route's shape and pgRouting's vertices come back as the links they drive.
TEST_F(CostCheck, ShapesAndPathsMapOntoTheirLinks) {
  const RC_Drive expressway = Expressway(), bz = Town("b", "z");
  std::vector<MapPoint> shape = graph_->Links()[expressway.link].points;
  if (!expressway.forward) shape.assign(shape.rbegin(), shape.rend());
  const std::vector<MapPoint>& tail = graph_->Links()[bz.link].points;
  shape.insert(shape.end(), tail.begin() + 1, tail.end());
  std::vector<RC_Drive> drives;
  ASSERT_TRUE(RC_DrivesOfShape(*graph_, shape, Node("a"), Node("z"), &drives));
  EXPECT_EQ(drives, (std::vector<RC_Drive>{expressway, bz}));
  // Back from z the same shape reversed drives the links the other way.
  std::vector<MapPoint> reversed(shape.rbegin(), shape.rend());
  ASSERT_TRUE(RC_DrivesOfShape(*graph_, reversed, Node("z"), Node("a"), &drives));
  EXPECT_EQ(drives, (std::vector<RC_Drive>{RC_Drive{bz.link, !bz.forward},
                                           RC_Drive{expressway.link, !expressway.forward}}));
  // A shape that stops short of the destination is not walked there.
  EXPECT_FALSE(
      RC_DrivesOfShape(*graph_, graph_->Links()[expressway.link].points, Node("a"), Node("z"), &drives));

  // pgRouting's vertices: the request's start, the driven links, the request's end.
  auto vertex = [](const RC_Drive& d) { return static_cast<uint32_t>(1 + 2 * d.link + (d.forward ? 0 : 1)); };
  const std::vector<uint32_t> vertices = {static_cast<uint32_t>(graph_->StartVertex(Node("a"))),
                                          vertex(expressway), vertex(bz),
                                          static_cast<uint32_t>(graph_->EndVertex(Node("z")))};
  EXPECT_EQ(RC_DrivesOfVertices(*graph_, vertices), (std::vector<RC_Drive>{expressway, bz}));
}

// Places of the shape walk's drawn maps, metres east (x) and north (y) of the grid's origin: as a
// map text point and as a map point.
constexpr double kWalkLon = 139.680, kWalkLat = 35.620, kMetresPerLon = 90508.0, kMetresPerLat = 110950.0;
std::string TextAt(double x, double y) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.7f,%.7f", kWalkLon + x / kMetresPerLon,
                kWalkLat + y / kMetresPerLat);
  return std::string(buffer);
}
MapPoint PointAt(double x, double y) {
  return MapPoint{static_cast<int32_t>(std::lround((kWalkLon + x / kMetresPerLon) * 921600.0)),
                  static_cast<int32_t>(std::lround((kWalkLat + y / kMetresPerLat) * 921600.0))};
}
// The link stored from one node to the other.
size_t LinkFrom(const RC_RoadGraph& graph, int from, int to) {
  for (size_t l = 0; l < graph.Links().size(); ++l)
    if (graph.FromNode(l) == from && graph.ToNode(l) == to) return l;
  ADD_FAILURE() << "no link";
  return 0;
}

// Two links of the same length join m and b, mirror images of each other, a toll ramp bent north
// and a minor road bent south: each has the costs of its own road. Told apart by their lengths,
// the two were one link to the tables, which then held the costs of both under one of them.
TEST(CostTables, ParallelLinksOfOneLengthKeepTheirOwnCosts) {
  const std::string source = "origin 139.680 35.620\nspacing 100\ngrid\na-m-b-c\nend\n"
                             "road expressway oneway toll ramp : a m " + TextAt(300, 8) + " b c\n"
                             "road minor oneway : m " + TextAt(300, -8) + " b\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(source, &map, &error)) << error;
  const RC_RoadGraph graph(map);
  std::vector<RC_CostModel> models;
  ASSERT_TRUE(RC_BuildCostModels(graph, source, {kStandard}, &models, &error)) << error;
  const int m = map.FindNode("m"), b = map.FindNode("b");
  uint32_t ramp = 0, minor = 0;
  std::vector<double> lengths;
  for (size_t l = 0; l < graph.Links().size(); ++l) {
    if (graph.FromNode(l) != m || graph.ToNode(l) != b) continue;
    lengths.push_back(graph.LinkLength(l));
    const bool isMinor = graph.Links()[l].road->kind == MapRoadKind::Minor;
    ASSERT_TRUE(models[0].LinkCost(RC_Drive{l, true}, isMinor ? &minor : &ramp))
        << (isMinor ? "minor" : "ramp");
  }
  ASSERT_EQ(lengths.size(), 2u);
  ASSERT_NEAR(lengths[0], lengths[1], 0.5);
  // The ramp is the faster road, so the cheaper under the standard condition.
  EXPECT_LT(ramp, minor);
}

// ---- Cost tables made unit by unit ----

// A town of three streets and three cross roads, of every kind of cost: a one-way, a toll
// expressway, two turn bans and a parallel ramp beside the middle street, the units' edges running
// through it.
const char kUnitsTown[] =
    "origin 139.680 35.620\nspacing 100\ngrid\n"
    "a---b---c---d\n|   |   |   |\ne---f---g---h\n|   |   |   |\ni---j---k---l\nend\n"
    "road national : a b c d\nroad general : e f g h\nroad minor : i j k l\n"
    "road prefectural : a e i\nroad general oneway : b f j\nroad general : c g k\n"
    "road expressway toll : d h l\n"
    "noturn e f b\nnoturn f g k\n";

// A node line's coordinates of a place (as TextAt, apart).
std::string NodeAt(double x, double y) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.7f %.7f", kWalkLon + x / kMetresPerLon,
                kWalkLat + y / kMetresPerLat);
  return std::string(buffer);
}

// A grid of 40 x 30 crossings, more road nodes than a unit's block takes, which it is written in
// parts.
std::string LargeGrid() {
  std::string text = "origin 139.680 35.620\n";
  auto name = [](int x, int y) { return "n" + std::to_string(x) + "_" + std::to_string(y); };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) text += "node " + name(x, y) + " " + NodeAt(100.0 * x, 100.0 * y) + "\n";
  for (int y = 0; y < 30; ++y) {
    text += y % 5 == 0 ? "road national :" : "road general :";
    for (int x = 0; x < 40; ++x) text += " " + name(x, y);
    text += "\n";
  }
  for (int x = 0; x < 40; ++x) {
    text += x % 7 == 0 ? "road prefectural :" : "road minor :";
    for (int y = 0; y < 30; ++y) text += " " + name(x, y);
    text += "\n";
  }
  return text;
}

// Units side by side over the whole map's latitudes, their west and east edges given as longitudes
// (the east edge left out of the unit).
std::vector<std::array<int32_t, 4>> Columns(const MapText& map,
                                            const std::vector<std::pair<int32_t, int32_t>>& spans) {
  MapPoint southWest, northEast;
  map.Bounds(&southWest, &northEast);
  std::vector<std::array<int32_t, 4>> boxes;
  for (const auto& [west, east] : spans)
    boxes.push_back({west, southWest.lat - 100, east, northEast.lat + 100});
  return boxes;
}
// A map text file's whole text ("" when it cannot be read).
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
int32_t LonOf(const MapText& map, const char* node) {
  return map.nodes[static_cast<size_t>(map.FindNode(node))].pos.lon;
}

// The first node of the drive a table key names.
int KeyFrom(const RC_RoadGraph& graph, uint64_t key) {
  const size_t link = static_cast<size_t>(key / 2);
  return key % 2 == 0 ? graph.FromNode(link) : graph.ToNode(link);
}

// "" when two cost tables hold the same keys at the same costs, else their count and the first few
// keys that differ, with the costs each table holds.
std::string TableDifference(const std::unordered_map<uint64_t, uint32_t>& want,
                            const std::unordered_map<uint64_t, uint32_t>& got) {
  std::vector<uint64_t> keys;
  for (const auto& [key, cost] : want)
    if (got.count(key) == 0 || got.at(key) != cost) keys.push_back(key);
  for (const auto& [key, cost] : got)
    if (want.count(key) == 0) keys.push_back(key);
  if (keys.empty()) return "";
  std::sort(keys.begin(), keys.end());
  std::string text = std::to_string(keys.size()) + " keys differ:";
  auto cost = [](const std::unordered_map<uint64_t, uint32_t>& t, uint64_t key) {
    return t.count(key) ? std::to_string(t.at(key)) : std::string("none");
  };
  for (size_t i = 0; i < keys.size() && i < 5; ++i)
    text +=
        " " + std::to_string(keys[i]) + " (" + cost(want, keys[i]) + " against " + cost(got, keys[i]) + ")";
  return text;
}

// Costed unit by unit, every link and turn has the cost a block of the whole map gives it, none is
// missing and none is extra: each node is costed in a block that holds all its links and those of
// its neighbours, whichever unit holds it, where the units' edges cut between two nodes, run
// through a column of nodes, or overlap, and where a unit is too large for one block.
TEST(UnitCostTables, EveryLinkAndTurnCostsWhatTheWholeMapGivesIt) {
  struct Case {
    const char* name;
    std::string text;
    std::function<std::vector<std::array<int32_t, 4>>(const MapText&)> units;
  };
  const int32_t far = 1 << 30;
  const std::vector<Case> cases = {
      {"edge between two columns", kUnitsTown,
       [&](const MapText& m) {
         const int32_t edge = (LonOf(m, "b") + LonOf(m, "c")) / 2;
         return Columns(m, {{-far, edge}, {edge, far}});
       }},
      {"edge through a column of nodes", kUnitsTown,
       [&](const MapText& m) {
         return Columns(m, {{-far, LonOf(m, "c")}, {LonOf(m, "c"), far}});
       }},
      {"three units, the middle one a single column", kUnitsTown,
       [&](const MapText& m) {
         return Columns(
             m, {{-far, LonOf(m, "b")}, {LonOf(m, "b"), LonOf(m, "b") + 1}, {LonOf(m, "b") + 1, far}});
       }},
      {"overlapping units", kUnitsTown,
       [&](const MapText& m) {
         return Columns(m, {{-far, LonOf(m, "c") + 200}, {LonOf(m, "b") - 200, far}});
       }},
      {"no units: the map is one", kUnitsTown,
       [](const MapText&) { return std::vector<std::array<int32_t, 4>>{}; }},
      // Long links and a level network: a node's neighbour two links away lies far outside the
      // unit, where a block over the unit and its nodes' neighbours alone left turns uncosted.
      {"the levels fixture cut in two", FileText(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/levels.map"),
       [&](const MapText& m) {
         MapPoint southWest, northEast;
         m.Bounds(&southWest, &northEast);
         const int32_t middle = southWest.lon + (northEast.lon - southWest.lon) / 2;
         return Columns(m, {{-far, middle}, {middle, far}});
       }},
      {"a unit larger than a block", LargeGrid(),
       [&](const MapText& m) {
         return Columns(m, {{-far, LonOf(m, "n3_0")}, {LonOf(m, "n3_0"), far}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapText map;
    std::string error;
    ASSERT_TRUE(MapText_Parse(c.text, &map, &error)) << error;
    const RC_RoadGraph graph(map);
    std::vector<RC_CostModel> whole, units;
    ASSERT_TRUE(RC_BuildCostModels(graph, c.text, {kStandard, kShortest}, &whole, &error)) << error;
    ASSERT_TRUE(RC_BuildUnitCostModels(graph, {kStandard, kShortest}, c.units(map), {}, &units, &error))
        << error;
    ASSERT_EQ(units.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      // The tables are not empty of what the town holds: a link each way where it is two-way, and
      // its turns, the banned ones aside.
      EXPECT_GT(whole[k].LinkTable().size(), graph.Links().size());
      EXPECT_GT(whole[k].TurnTable().size(), whole[k].LinkTable().size());
      EXPECT_EQ(TableDifference(whole[k].LinkTable(), units[k].LinkTable()), "");
      EXPECT_EQ(TableDifference(whole[k].TurnTable(), units[k].TurnTable()), "");
    }
  }
}

// Asked for some links, the tables hold the drives that leave their nodes and the turns at those
// drives' far nodes, at the whole map's costs; a node that no unit holds has no drive costed.
TEST(UnitCostTables, TheLinksAskedForAreCostedInTheUnitsThatHoldTheirNodes) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kUnitsTown, &map, &error)) << error;
  const RC_RoadGraph graph(map);
  std::vector<RC_CostModel> whole, asked;
  ASSERT_TRUE(RC_BuildCostModels(graph, kUnitsTown, {kStandard}, &whole, &error)) << error;
  // The west unit ends before c: the link from b to c is asked for, and c lies in no unit.
  const int b = map.FindNode("b"), c = map.FindNode("c");
  const size_t bc = LinkFrom(graph, b, c);
  const std::vector<std::array<int32_t, 4>> west = Columns(map, {{-(1 << 30), LonOf(map, "c")}});
  ASSERT_TRUE(RC_BuildUnitCostModels(graph, {kStandard}, west, {bc}, &asked, &error)) << error;
  std::unordered_map<uint64_t, uint32_t> links, turns;
  for (const auto& [key, cost] : whole[0].LinkTable())
    if (KeyFrom(graph, key) == b) links[key] = cost;
  for (const auto& [key, cost] : whole[0].TurnTable())
    if (KeyFrom(graph, key >> 32) == b) turns[key] = cost;
  // b's three links driven away from it, and a turn at each far node.
  EXPECT_EQ(links.size(), 3u);
  EXPECT_GE(turns.size(), 3u);
  EXPECT_EQ(TableDifference(links, asked[0].LinkTable()), "");
  EXPECT_EQ(TableDifference(turns, asked[0].TurnTable()), "");
  uint32_t cost = 0;
  EXPECT_TRUE(asked[0].LinkCost(RC_Drive{bc, true}, &cost));
  EXPECT_FALSE(asked[0].LinkCost(RC_Drive{bc, false}, &cost));
}

// A divided road: the route drove the eastbound carriageway, but its drawn shape runs nearer the
// westbound one for most of the way. It is walked over the carriageway it could drive, and a
// westbound link is never taken against its direction, nor bridged to by the eastbound one.
TEST(ShapeWalk, ADividedRoadIsWalkedOverTheCarriagewayDrivenItsOwnWay) {
  const std::string source = "origin 139.680 35.620\nspacing 100\ngrid\na-m-b\nend\n"
                             "road general : a m\n"
                             "road general oneway : m b\n"
                             "road general oneway : b " + TextAt(390, 6) + " " + TextAt(210, 6) + " m\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(source, &map, &error)) << error;
  const RC_RoadGraph graph(map);
  const int a = map.FindNode("a"), m = map.FindNode("m"), b = map.FindNode("b");
  auto link = [&](int from, int to) { return LinkFrom(graph, from, to); };
  // 4 m north of the eastbound carriageway to 300 m, on it after.
  const std::vector<MapPoint> shape = {PointAt(0, 0),   PointAt(200, 0), PointAt(210, 4),
                                       PointAt(300, 4), PointAt(310, 0), PointAt(400, 0)};
  std::vector<RC_Drive> drives;
  ASSERT_TRUE(RC_DrivesOfShape(graph, shape, a, b, &drives));
  EXPECT_EQ(drives, (std::vector<RC_Drive>{RC_Drive{link(a, m), true}, RC_Drive{link(m, b), true}}));
}

// A one-way ramp leaves the main road at m and runs 4 m beside it past the next node b: the route's
// shape, drawn along the main road there, is nearer the main road until it turns off to r. It is
// walked over the ramp from m, not along the main road to b and back to m (a U-turn the route never
// drove, whose turn cost the cost check then counted against it).
TEST(ShapeWalk, ARampBesideTheMainRoadIsWalkedFromWhereItLeaves) {
  // a, m, b and c every 200 m along the main road; the ramp from m beside it to 500 m, then up to r.
  std::string r = TextAt(550, 60);
  r[r.find(',')] = ' ';
  const std::string source = "origin 139.680 35.620\nspacing 100\ngrid\na-m-b-c\nend\n"
                             "road general : a m b c\n"
                             "node r " + r + "\n"
                             "road general oneway ramp : m " + TextAt(350, 4) + " " + TextAt(500, 4) + " r\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(source, &map, &error)) << error;
  const RC_RoadGraph graph(map);
  const int a = map.FindNode("a"), m = map.FindNode("m"), rNode = map.FindNode("r");
  auto link = [&](int from, int to) { return LinkFrom(graph, from, to); };
  const std::vector<MapPoint> shape = {PointAt(0, 0), PointAt(200, 0), PointAt(500, 0), PointAt(550, 60)};
  std::vector<RC_Drive> drives;
  ASSERT_TRUE(RC_DrivesOfShape(graph, shape, a, rNode, &drives));
  EXPECT_EQ(drives, (std::vector<RC_Drive>{RC_Drive{link(a, m), true}, RC_Drive{link(m, rNode), true}}));
}

// Two one-way links join m and b: the toll ramp straight along, and a minor road that leaves it
// south and meets it again at b. Near m and b the two lie within a metre or two of each other, so
// a few of the shape's samples there fall nearer the one the route did not drive. The walk takes
// the link most of the samples lie on, whichever the samples met first or last.
TEST(ShapeWalk, OfTwoLinksBetweenTheSameNodesTheOneTheShapeFollowsIsWalked) {
  const std::string source = "origin 139.680 35.620\nspacing 100\ngrid\na-m-b-c\nend\n"
                             "road expressway oneway toll ramp : a m b c\n"
                             "road minor oneway : m " + TextAt(260, -8) + " " + TextAt(360, -8) + " b\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(source, &map, &error)) << error;
  const RC_RoadGraph graph(map);
  const int a = map.FindNode("a"), m = map.FindNode("m"), b = map.FindNode("b"), c = map.FindNode("c");
  size_t ramp = graph.Links().size(), minor = graph.Links().size();
  for (size_t l = 0; l < graph.Links().size(); ++l)
    if (graph.FromNode(l) == m && graph.ToNode(l) == b)
      (graph.Links()[l].road->kind == MapRoadKind::Minor ? minor : ramp) = l;
  ASSERT_LT(ramp, graph.Links().size());
  ASSERT_LT(minor, graph.Links().size());
  const struct {
    const char* name;
    std::vector<MapPoint> shape;
    size_t driven;
  } cases[] = {
      // Along the ramp, drawn a little south as it comes to b, where the minor road joins it.
      {"the ramp",
       {PointAt(0, 0), PointAt(200, 0), PointAt(385, -3), PointAt(400, 0), PointAt(600, 0)},
       ramp},
      {"the minor road", {PointAt(0, 0), PointAt(200, 0), PointAt(260, -8), PointAt(360, -8), PointAt(400, 0),
                          PointAt(600, 0)}, minor},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<RC_Drive> drives;
    ASSERT_TRUE(RC_DrivesOfShape(graph, t.shape, a, c, &drives));
    EXPECT_EQ(drives, (std::vector<RC_Drive>{RC_Drive{LinkFrom(graph, a, m), true}, RC_Drive{t.driven, true},
                                             RC_Drive{LinkFrom(graph, b, c), true}}));
  }
}

}  // namespace
