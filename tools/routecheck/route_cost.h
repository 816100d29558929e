// The route search's own cost model over the map text's roads, for the route check's cost check
// (e): every route must cost no more than the independent shortest way mapped onto the same links.
// The costs are the search's own: the map's roads written by the map writer as network blocks (one
// over the whole map, or one over each unit's part of a map too large for that), and the search's
// network evaluator run over their link records, for each link driven each way and each turn at a
// node, with the cost parameters the search sets from the request's condition word.
// What the evaluator does not see here is said where the tables are made (route_cost.cpp).
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "routecheck/road_graph.h"

// What the cost check says of the routes of one condition: those costed, the cheapest of them, the
// faults, those a rule of the search allows (by rule), and those whose shape could not be walked
// over the map's links.
struct RC_CostTally {
  uint32_t costed = 0, costOptimal = 0, costFaults = 0, costUnmapped = 0;
  std::map<std::string, uint32_t> costRules;
  // One route's verdict: "" the cheapest, "fault", "unmapped", or the name of the rule.
  void AddCostVerdict(const std::string& verdict) {
    if (verdict == "unmapped") {
      ++costUnmapped;
      return;
    }
    ++costed;
    if (verdict.empty())
      ++costOptimal;
    else if (verdict == "fault")
      ++costFaults;
    else
      ++costRules[verdict];
  }
};

// A link of the map text's roads driven in one direction.
struct RC_Drive {
  size_t link = 0;
  bool forward = true;
  uint64_t Key() const { return 2 * static_cast<uint64_t>(link) + (forward ? 0 : 1); }
  bool operator==(const RC_Drive& o) const { return link == o.link && forward == o.forward; }
};

// The node a drive leaves and the node it comes to.
inline int RC_DriveFrom(const RC_RoadGraph& graph, const RC_Drive& d) {
  return d.forward ? graph.FromNode(d.link) : graph.ToNode(d.link);
}
inline int RC_DriveTo(const RC_RoadGraph& graph, const RC_Drive& d) {
  return d.forward ? graph.ToNode(d.link) : graph.FromNode(d.link);
}

// The link and turn costs of one condition (tenths of a second, weighted as the condition weighs).
class RC_CostModel {
 public:
  // Links with their turns between them; false (the sum so far) where a link or a turn has no cost
  // in the tables (a link the block does not hold, a turn it does not allow).
  bool PathCost(const std::vector<RC_Drive>& path, uint64_t* sum) const;
  bool LinkCost(const RC_Drive& d, uint32_t* cost) const;
  bool TurnCost(const RC_Drive& from, const RC_Drive& to, uint32_t* cost) const;

  void SetLink(const RC_Drive& d, uint32_t cost) { links_[d.Key()] = cost; }
  void SetTurn(const RC_Drive& from, const RC_Drive& to, uint32_t cost) {
    turns_[(from.Key() << 32) | to.Key()] = cost;
  }
  // The tables, keyed by drive (and by the two drives of a turn), to compare two models whole.
  const std::unordered_map<uint64_t, uint32_t>& LinkTable() const { return links_; }
  const std::unordered_map<uint64_t, uint32_t>& TurnTable() const { return turns_; }

 private:
  std::unordered_map<uint64_t, uint32_t> links_, turns_;
};

// One model for each condition word, from the map text `mapText` whose roads `graph` holds; false
// with the reason when its roads cannot be written as one network block. Run before the route
// facade starts: the evaluator's network block is installed as the engine's only search section
// while the tables are made.
bool RC_BuildCostModels(const RC_RoadGraph& graph, const std::string& mapText,
                        const std::vector<uint16_t>& conditions, std::vector<RC_CostModel>* out,
                        std::string* error);

// One model for each condition word over the roads of `graph`'s map, made unit by unit so that no
// block need hold the whole map: the costs of every drive that leaves a node of the given links
// (all of them when `links` is empty), and of the turns at its far node, each taken in the unit
// that holds the node it leaves, the first of the boxes `units` (west, south, east, north; west
// and south edges included) that holds it; with no boxes the map is one unit. A node in no unit
// leaves its drives out. The unit is written as a block over its nodes and every node within two
// links of them, so that each node evaluated sees all its links, as in a block of the whole map;
// a unit whose block would hold more nodes than a network unit is written in parts. Only one batch
// of blocks is held at a time. False with the reason when a block cannot be written. Run while no
// search runs: each block is installed as the engine's only search section while it is costed.
bool RC_BuildUnitCostModels(const RC_RoadGraph& graph, const std::vector<uint16_t>& conditions,
                            const std::vector<std::array<int32_t, 4>>& units,
                            const std::vector<size_t>& links, std::vector<RC_CostModel>* out,
                            std::string* error);

// The driven links of a route's shape from node `from` to node `to`: the shape's pieces matched to
// their nearest road links, walked link by link from the start node (a link the matching skipped
// between two it found is filled in). False when the shape cannot be walked to `to` that way.
bool RC_DrivesOfShape(const RC_RoadGraph& graph, const std::vector<MapPoint>& shape, int from, int to,
                      std::vector<RC_Drive>* out);

// The driven links of a path of the road graph's vertices as pgRouting answers it (the request's
// start and end vertices are left out).
std::vector<RC_Drive> RC_DrivesOfVertices(const RC_RoadGraph& graph, const std::vector<uint32_t>& vertices);

// The cost check of one route against the other way between its ends.
struct RC_CostVerdict {
  bool costed = false;  // both ways have every link and turn in the tables
  uint64_t route = 0, other = 0;
  bool dearer = false;         // the route costs more than the other way beyond rounding
  const char* rule = nullptr;  // when dearer: the search's rule that allows it, or null (a fault)
};

// Rules that let the search return a dearer route:
//   "end rule"    the two ways share their middle (the route has more than two links) and differ only
//                 on the link that leaves the start or the one that reaches the destination: the
//                 search fixes its ends to their links before it starts;
//   "level climb" only on a map with an upper level: the other way drives lesser roads than the
//                 upper level holds (expressways to prefectural roads) where the search sees the
//                 upper level alone. With the level-0 units' boxes `lowUnits` given, that is a link
//                 of a lesser road with a node outside every unit that holds the route's first or
//                 last node (the search holds level 0 in its ends' units only, and a link into a
//                 unit it does not hold leads it nowhere); without
//                 them, where the two ways differ the route keeps to the upper level's roads between
//                 its first and its last link on them and the other way drives lesser roads.
RC_CostVerdict RC_JudgeCost(const RC_RoadGraph& graph, const RC_CostModel& model,
                            const std::vector<RC_Drive>& route, const std::vector<RC_Drive>& other,
                            bool upperLevel, const std::vector<std::array<int32_t, 4>>& lowUnits = {});
