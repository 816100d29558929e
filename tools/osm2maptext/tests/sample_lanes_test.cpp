// The sample's lane lines from the ways' lane counts, judged against the extract and the map text's
// own roads: the count is the arriving way's lanes in the direction driven (read from the extract's
// tags by OSM's rules), the ways on are every way the map text lets a car take from the node, each
// in an arrow sector of its own in the left-to-right order of the roads' angles (natural sector
// where the ways' sectors differ), left lanes to left ways, every lane showing one or two arrows.
#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "maptext/maptext.h"

namespace {

struct LaneTags {
  int total = 0, forward = 0, backward = 0, both = 0;
  int oneway = 0;  // 1 along the nodes, -1 against, 0 both ways
};

class LaneTagReader : public osmium::handler::Handler {
 public:
  std::map<long long, LaneTags> ways;
  void way(const osmium::Way& w) {
    const osmium::TagList& t = w.tags();
    if (!t["highway"]) return;
    auto n = [&](const char* key) { return t[key] ? std::atoi(t[key]) : 0; };
    LaneTags l;
    l.total = n("lanes");
    l.forward = n("lanes:forward");
    l.backward = n("lanes:backward");
    l.both = n("lanes:both_ways");
    const std::string ow = t["oneway"] ? t["oneway"] : "";
    const std::string hw = t["highway"];
    if (ow == "yes" || ow == "1" || ow == "true") l.oneway = 1;
    else if (ow == "-1") l.oneway = -1;
    else if (ow.empty() && (hw == "motorway" || hw == "motorway_link" || (t["junction"] && std::string(t["junction"]) == "roundabout")))
      l.oneway = 1;
    ways[w.id()] = l;
  }
};

// Lanes driven one way along a way, by the tags' meaning: a one-way's lanes are all its own
// direction's; a two-way's are lanes:forward or lanes:backward, else the total less the other
// direction's, else half an even total.
int LanesDriven(const LaneTags& l, bool alongNodes) {
  if (l.oneway != 0) return (l.oneway == 1) == alongNodes ? l.total : 0;
  const int own = alongNodes ? l.forward : l.backward, other = alongNodes ? l.backward : l.forward;
  if (own) return own;
  if (other) return l.total - other - l.both;
  return l.both == 0 && l.total % 2 == 0 ? l.total / 2 : 0;
}

// The sector of an angle clockwise from straight on: sharp left 0 .. sharp right 6, -1 none.
int Sector(int angle) {
  const int a = angle > 180 ? angle - 360 : angle;
  const int bounds[] = {-180, -145, -45, -25, 24, 44, 144, 179};
  for (int k = 0; k < 7; ++k)
    if (a >= bounds[k] && a < bounds[k + 1]) return k;
  return -1;
}

TEST(SampleLanes, EachLaneLineFromLaneCountsFitsTheExtractAndTheRoadsAtItsNode) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  LaneTagReader tags;
  osmium::io::Reader reader{"/work/shared/data/monaco.osm.pbf", osmium::osm_entity_bits::way};
  osmium::apply(reader, tags);
  reader.close();

  // Each arm of each node: the road, whether it runs along the road's order, the first shape point.
  struct Arm {
    size_t road;
    bool along;
    int other;
    MapPoint next;
  };
  std::map<int, std::vector<Arm>> arms;
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const std::vector<MapShapePoint>& s = map.roads[r].shape;
    std::vector<size_t> at;
    for (size_t k = 0; k < s.size(); ++k)
      if (s[k].node >= 0) at.push_back(k);
    for (size_t j = 0; j < at.size(); ++j) {
      if (j + 1 < at.size()) arms[s[at[j]].node].push_back({r, true, s[at[j + 1]].node, s[at[j] + 1].pos});
      if (j > 0) arms[s[at[j]].node].push_back({r, false, s[at[j - 1]].node, s[at[j] - 1].pos});
    }
  }
  auto drivable = [&](const Arm& a) {
    const MapOneWay ow = map.roads[a.road].oneway;
    return ow == MapOneWay::Both || (ow == MapOneWay::Forward) == a.along;
  };
  auto heading = [&](int node, const MapPoint& q) {
    const MapPoint& p = map.nodes[static_cast<size_t>(node)].pos;
    const double c = std::cos(p.lat / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180);
    return std::atan2(q.lat - p.lat, (q.lon - p.lon) * c) * 180 / M_PI;
  };
  std::set<std::tuple<int, int, int>> forbidden;
  for (const MapTurnRule& t : map.turns) forbidden.insert({t.from, t.via, t.to});

  int lines = 0;
  for (const MapGuide& g : map.guides) {
    if (g.kind != MapGuideKind::Lanes || !map.nodes[static_cast<size_t>(g.via)].junctionName.empty()) continue;
    ++lines;
    SCOPED_TRACE("line " + std::to_string(g.line));
    const Arm* in = nullptr;
    for (const Arm& a : arms[g.via])
      if (a.other == g.from) in = &a;
    ASSERT_NE(in, nullptr);
    // Arriving along the arm's road against the arm.
    const MapRoad& road = map.roads[in->road];
    ASSERT_EQ(road.id[0], 'w');
    const auto way = tags.ways.find(std::atoll(road.id.c_str() + 1));
    ASSERT_NE(way, tags.ways.end()) << road.id;
    EXPECT_EQ(g.laneCount, LanesDriven(way->second, !in->along)) << road.id;
    EXPECT_GE(g.laneCount, 2);

    // The ways on as the map text has them, by their angle from straight on.
    const double arriving = heading(g.via, in->next) + 180;
    std::map<int, int> angleTo;
    for (const Arm& a : arms[g.via]) {
      if (a.other == g.from || !drivable(a) || forbidden.count({g.from, g.via, a.other})) continue;
      angleTo[a.other] = static_cast<int>(std::lround(std::fmod(arriving - heading(g.via, a.next) + 720, 360))) % 360;
    }
    ASSERT_EQ(g.exits.size(), angleTo.size());
    std::vector<std::pair<int, int>> order;  // (signed road angle, sector given) left to right
    std::set<int> natural;
    std::vector<int> arrows(static_cast<size_t>(g.laneCount), 0);
    int lastLow = -1, lastHigh = -1;
    for (const MapLaneExit& x : g.exits) {
      ASSERT_TRUE(angleTo.count(x.to)) << map.nodes[static_cast<size_t>(x.to)].name;
      const int a = angleTo[x.to];
      order.push_back({a > 180 ? a - 360 : a, Sector(x.angle)});
      natural.insert(Sector(a));
      ASSERT_FALSE(x.lanes.empty());
      for (int l : x.lanes) ++arrows[static_cast<size_t>(l)];
      // In the text's order (left to right), the lanes move right.
      EXPECT_GE(x.lanes.front(), lastLow);
      EXPECT_GE(x.lanes.back(), lastHigh);
      EXPECT_EQ(x.lanes.back() - x.lanes.front() + 1, static_cast<int>(x.lanes.size()));
      lastLow = x.lanes.front();
      lastHigh = x.lanes.back();
    }
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_GE(order[i].second, 0);
      if (i > 0) {
        EXPECT_GT(order[i].second, order[i - 1].second) << "sectors out of the roads' order";
      }
      if (natural.size() == order.size()) {
        const int a = order[i].first < 0 ? order[i].first + 360 : order[i].first;
        EXPECT_EQ(order[i].second, Sector(a)) << "moved though no way shares its sector";
      }
    }
    for (int n : arrows) EXPECT_TRUE(n == 1 || n == 2) << n << " arrows on a lane";
  }
  // As many as the sample's head reports.
  EXPECT_EQ(lines, 221);
}

}  // namespace
