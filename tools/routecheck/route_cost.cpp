#include "routecheck/route_cost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_netparcel.h"
#include "routeplan/path_parcel_section.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_engine.h"
#include "routesearch/path_sections.h"
#include "routesearch/peer/road_search_bench.h"

namespace {
bool Main(const MapRoad& r) { return ((KWW_NET_KINDS_MAIN >> static_cast<uint32_t>(r.kind)) & 1) != 0; }
}  // namespace

bool RC_CostModel::LinkCost(const RC_Drive& d, uint32_t* cost) const {
  const auto it = links_.find(d.Key());
  if (it == links_.end()) return false;
  *cost = it->second;
  return true;
}

bool RC_CostModel::TurnCost(const RC_Drive& from, const RC_Drive& to, uint32_t* cost) const {
  const auto it = turns_.find((from.Key() << 32) | to.Key());
  if (it == turns_.end()) return false;
  *cost = it->second;
  return true;
}

bool RC_CostModel::PathCost(const std::vector<RC_Drive>& path, uint64_t* sum) const {
  *sum = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    uint32_t c = 0;
    if (!LinkCost(path[i], &c)) return false;
    *sum += c;
    if (i == 0) continue;
    if (!TurnCost(path[i - 1], path[i], &c)) return false;
    *sum += c;
  }
  return true;
}

namespace {

// Each map node's links in link order, as one table over the map.
class NodeLinks {
 public:
  explicit NodeLinks(const RC_RoadGraph& graph) : first_(graph.Map().nodes.size() + 1, 0) {
    const size_t count = graph.Links().size();
    for (size_t l = 0; l < count; ++l) {
      ++first_[static_cast<size_t>(graph.FromNode(l)) + 1];
      ++first_[static_cast<size_t>(graph.ToNode(l)) + 1];
    }
    for (size_t n = 1; n < first_.size(); ++n) first_[n] += first_[n - 1];
    links_.resize(first_.back());
    std::vector<size_t> at(first_.begin(), first_.end() - 1);
    for (size_t l = 0; l < count; ++l) {
      links_[at[static_cast<size_t>(graph.FromNode(l))]++] = l;
      // A loop from a node to itself is listed there once.
      if (graph.ToNode(l) != graph.FromNode(l)) links_[at[static_cast<size_t>(graph.ToNode(l))]++] = l;
    }
  }
  const size_t* begin(int node) const { return links_.data() + first_[static_cast<size_t>(node)]; }
  const size_t* end(int node) const { return links_.data() + first_[static_cast<size_t>(node) + 1]; }

 private:
  std::vector<size_t> first_;
  std::vector<size_t> links_;
};

// The costs of the drives leaving the block's nodes that `from` takes (by map node) and of the turns
// at their far nodes, under each condition, into the models.
//
// The tables are made as the route search's link graph for a peer router is: the block bound as
// the only section of one level, the network evaluator bound at each node, each link's cost taken
// leaving the node and each turn's at its far node. The evaluator runs without the search's level
// processing (the condition's section flags on links) and without the search policy's junction,
// area and meeting costs, which are the search's rules rather than link or turn costs; the
// expressway length that lowers the expressway factor along a search is counted from 0 for each
// link.
void CostBlock(const RC_RoadGraph& graph, const NodeLinks& at, const std::vector<uint32_t>& startIds,
               PATH_RoadSearchBench& bench, const std::vector<uint16_t>& conditions,
               const std::function<bool(int)>& from, std::vector<RC_CostModel>* out) {
  const KWW_NetBlock& block = bench.Block();
  PATH_RoadNetwork* net = bench.Step()->network;
  PATH_NetLinkCost eval;
  uint8_t transition = 0;
  bench.StartLinkCosts(&eval, &transition);
  const uint32_t nodes = static_cast<uint32_t>(block.mapNode.size());
  std::vector<size_t> between;  // the map's links between two map nodes, in link order
  auto driveOf = [&](uint32_t n, uint32_t k, RC_Drive* d) {
    const uint32_t r = PATH_NodeRef(0, n);
    const int u = block.mapNode[n];
    const uint32_t far = PATH_Net_GetFarNode(net, r, k);
    if (far >= nodes) return false;
    const int v = block.mapNode[far];
    if (u == v) return false;
    between.clear();
    for (const size_t* l = at.begin(u); l != at.end(u); ++l)
      if ((graph.FromNode(*l) == u && graph.ToNode(*l) == v) ||
          (graph.FromNode(*l) == v && graph.ToNode(*l) == u))
        between.push_back(*l);
    if (between.empty()) return false;
    // The link's identifiers name its map link; parallel links between the same two nodes (a ramp
    // and the street beside it) are often about as long as each other, so their lengths alone
    // swapped the costs of a toll ramp and of a minor road.
    const uint32_t id = PATH_Net_GetLinkEndIndex(net, r, k, 0);
    const size_t named = id == 0xFFFFFFFFu ? SIZE_MAX : KWW_NetLinkOfId(startIds, id);
    size_t best = between.front();
    if (std::find(between.begin(), between.end(), named) != between.end()) {
      best = named;
    } else {
      const double metres = PATH_Net_GetLinkLength(net, r, k);
      for (size_t l : between)
        if (std::fabs(graph.LinkLength(l) - metres) < std::fabs(graph.LinkLength(best) - metres)) best = l;
    }
    *d = RC_Drive{best, graph.FromNode(best) == u};
    return true;
  };
  PATH_SearchRequest request;
  std::memset(static_cast<void*>(&request), 0, sizeof request);
  for (size_t c = 0; c < conditions.size(); ++c) {
    PATH_CostParam* params = bench.CostParams();
    PATH_CostParam_SetFromPoint(params, conditions[c], request);
    RC_CostModel& model = (*out)[c];
    for (uint32_t n = 0; n < nodes; ++n) {
      if (!from(block.mapNode[n])) continue;
      const uint32_t r = PATH_NodeRef(0, n);
      uint16_t ref[2];
      if (PATH_Net_MakeNodeRef(net, 0, n, ref) != 0) continue;
      const uint32_t count = PATH_Net_GetNodeLinkCount(net, r);
      for (uint32_t k = 0; k < count && k < static_cast<uint32_t>(PATH_LinkCost::kSlots); ++k) {
        if (!PATH_Net_GetDirFlag(net, r, k, 0) || !PATH_Net_IsLinkInSection(net, r, k)) continue;
        RC_Drive drive;
        if (!driveOf(n, k, &drive)) continue;
        const uint32_t far = PATH_Net_GetFarNode(net, r, k);
        const uint32_t m = PATH_NodeRef(0, far);
        if (PATH_Net_MakeNodeRef(net, 0, far, ref) != 0) continue;
        uint32_t back = 0;
        if (PATH_Net_FindSameLink(net, m, r, k, &back) != 0) continue;
        std::memset(params->offsetValues, 0, sizeof params->offsetValues);
        eval.Bind(r, params, 0);
        eval.PrepareNode();
        uint32_t linkCost = 0;
        if (!eval.GetCachedCost(static_cast<int>(k), &linkCost)) continue;
        model.SetLink(drive, linkCost);
        // Every turn at the far node, the U-turn with them.
        eval.Bind(m, params, 0);
        eval.PrepareNode();
        const uint32_t farLinks = PATH_Net_GetNodeLinkCount(net, m);
        for (uint32_t j = 0; j < farLinks && j < static_cast<uint32_t>(PATH_LinkCost::kSlots); ++j) {
          if (!PATH_Net_GetDirFlag(net, m, j, 0) || !PATH_Net_IsLinkInSection(net, m, j)) continue;
          RC_Drive next;
          if (!driveOf(far, j, &next)) continue;
          uint32_t nextCost = 0, turn = 0;
          std::memset(params->offsetValues, 0, sizeof params->offsetValues);
          if (!eval.GetCachedCost(static_cast<int>(j), &nextCost)) continue;
          eval.EvaluateTurn(m, j, back, 0);
          if (!eval.GetTurnCostValue(&turn)) turn = 0;
          model.SetTurn(drive, next, turn);
        }
      }
    }
  }
}

}  // namespace

bool RC_BuildCostModels(const RC_RoadGraph& graph, const std::string& mapText,
                        const std::vector<uint16_t>& conditions, std::vector<RC_CostModel>* out,
                        std::string* error) {
  out->assign(conditions.size(), RC_CostModel());
  PATH_RoadSearchBench bench;
  if (!bench.Build(mapText, error)) return false;
  const NodeLinks at(graph);
  CostBlock(
      graph, at, KWW_NetLinkStartIds(graph.Map()), bench, conditions, [](int) { return true; }, out);
  return true;
}

bool RC_BuildUnitCostModels(const RC_RoadGraph& graph, const std::vector<uint16_t>& conditions,
                            const std::vector<std::array<int32_t, 4>>& units,
                            const std::vector<size_t>& links, std::vector<RC_CostModel>* out,
                            std::string* error) {
  out->assign(conditions.size(), RC_CostModel());
  const MapText& map = graph.Map();
  const NodeLinks at(graph);
  auto inside = [](const std::array<int32_t, 4>& box, const MapPoint& p) {
    return p.lon >= box[0] && p.lat >= box[1] && p.lon < box[2] && p.lat < box[3];
  };
  // The nodes the wanted drives leave, by the unit that holds them.
  std::map<size_t, std::vector<int>> byUnit;
  std::vector<bool> taken(map.nodes.size(), false);
  auto take = [&](int node) {
    if (taken[static_cast<size_t>(node)]) return;
    taken[static_cast<size_t>(node)] = true;
    size_t unit = 0;
    while (unit < units.size() && !inside(units[unit], graph.NodePos(node))) ++unit;
    if (units.empty() || unit < units.size()) byUnit[unit].push_back(node);
  };
  for (size_t i = 0; i < (links.empty() ? graph.Links().size() : links.size()); ++i) {
    const size_t l = links.empty() ? i : links[i];
    if (l >= graph.Links().size()) continue;
    take(graph.FromNode(l));
    take(graph.ToNode(l));
  }
  // The nodes within two links of a group: those whose every link its block must hold.
  auto reach = [&](const std::vector<int>& group) {
    std::vector<int> out2(group), ring(group);
    for (int step = 0; step < 2; ++step) {
      std::vector<int> next;
      for (int n : ring)
        for (const size_t* l = at.begin(n); l != at.end(n); ++l)
          next.push_back(graph.FromNode(*l) == n ? graph.ToNode(*l) : graph.FromNode(*l));
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      ring = next;
      out2.insert(out2.end(), next.begin(), next.end());
    }
    return out2;
  };
  // The box over a node set (its north and east edges beyond its last nodes).
  auto boxOf = [&](const std::vector<int>& nodes) {
    std::array<int32_t, 4> box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int n : nodes) {
      const MapPoint& p = graph.NodePos(n);
      box = {std::min(box[0], p.lon), std::min(box[1], p.lat), std::max(box[2], p.lon + 1),
             std::max(box[3], p.lat + 1)};
    }
    return box;
  };
  // The road nodes by longitude, for those inside a box.
  std::vector<int> byLon(graph.RoadNodes());
  std::sort(byLon.begin(), byLon.end(),
            [&](int a, int b) { return graph.NodePos(a).lon < graph.NodePos(b).lon; });
  auto within = [&](const std::array<int32_t, 4>& box, const std::function<void(int)>& each) {
    auto at = std::lower_bound(byLon.begin(), byLon.end(), box[0],
                               [&](int n, int32_t lon) { return graph.NodePos(n).lon < lon; });
    for (; at != byLon.end() && graph.NodePos(*at).lon < box[2]; ++at)
      if (inside(box, graph.NodePos(*at))) each(*at);
  };
  // A block takes the roads through a group's nodes and their neighbours alone, all that the
  // group's drives and the turns at their far nodes meet: in a country's rectangle about a node of
  // long links, the other roads' links would outgrow a block.
  auto roadOf = [&](size_t l) { return static_cast<size_t>(graph.Links()[l].road - map.roads.data()); };
  auto roadsNear = [&](const std::vector<int>& group) {
    std::vector<size_t> roads;
    for (int n : group)
      for (const size_t* l = at.begin(n); l != at.end(n); ++l) {
        const int far = graph.FromNode(*l) == n ? graph.ToNode(*l) : graph.FromNode(*l);
        for (const size_t* k = at.begin(far); k != at.end(far); ++k) roads.push_back(roadOf(*k));
      }
    std::sort(roads.begin(), roads.end());
    roads.erase(std::unique(roads.begin(), roads.end()), roads.end());
    return roads;
  };
  auto takes = [&](const std::vector<size_t>& roads, size_t l) {
    return std::binary_search(roads.begin(), roads.end(), roadOf(l));
  };
  // A block holds the nodes inside its box on the roads it takes, and the writer refuses one that
  // holds a node with no link inside it: the box is widened over such a node's neighbours until it
  // holds none (a node of the network data's own units always has one, as the units tile the map).
  auto close = [&](std::array<int32_t, 4> box, const std::vector<size_t>& roads) {
    for (int round = 0; round < 16; ++round) {
      std::vector<int> grown;
      within(box, [&](int n) {
        bool taken = false, linked = false;
        for (const size_t* l = at.begin(n); l != at.end(n) && !linked; ++l) {
          if (!takes(roads, *l)) continue;
          taken = true;
          const int far = graph.FromNode(*l) == n ? graph.ToNode(*l) : graph.FromNode(*l);
          linked = far != n && inside(box, graph.NodePos(far));
        }
        if (!taken || linked) return;
        for (const size_t* l = at.begin(n); l != at.end(n); ++l)
          if (takes(roads, *l))
            grown.push_back(graph.FromNode(*l) == n ? graph.ToNode(*l) : graph.FromNode(*l));
      });
      if (grown.empty()) break;
      const std::array<int32_t, 4> more = boxOf(grown);
      box = {std::min(box[0], more[0]), std::min(box[1], more[1]), std::max(box[2], more[2]),
             std::max(box[3], more[3])};
    }
    return box;
  };
  // A group whose box holds more road nodes than a network unit may, or links of more shape points
  // than a block's shape table is sure to take, is halved across the box's longer side until it
  // fits (a unit of the network data holds its level's roads alone, and these blocks every road).
  constexpr size_t kMostPoints = 6000;
  auto fits = [&](const std::array<int32_t, 4>& box, const std::vector<size_t>& roads) {
    size_t count = 0, points = 0;
    within(box, [&](int n) {
      bool taken = false;
      for (const size_t* l = at.begin(n); l != at.end(n); ++l) {
        if (!takes(roads, *l)) continue;
        taken = true;
        points += graph.Links()[*l].points.size();
      }
      count += taken ? 1 : 0;
    });
    return count <= KWW_NET_MAX_RANGED_NODES && points <= kMostPoints;
  };
  struct Part {
    std::vector<int> nodes;  // ascending
    std::array<int32_t, 4> box;
    std::vector<size_t> roads;  // ascending
  };
  auto halve = [&](std::vector<int> group, const std::array<int32_t, 4>& box) {
    const bool wide = static_cast<int64_t>(box[2]) - box[0] >= static_cast<int64_t>(box[3]) - box[1];
    auto along = [&](int n) { return wide ? graph.NodePos(n).lon : graph.NodePos(n).lat; };
    std::sort(group.begin(), group.end(), [&](int a, int b) { return along(a) < along(b); });
    const auto half = group.begin() + static_cast<std::ptrdiff_t>(group.size() / 2);
    return std::make_pair(std::vector<int>(group.begin(), half), std::vector<int>(half, group.end()));
  };
  // The parts of a group of nodes, each with its block's box.
  auto partsOf = [&](std::vector<int> first, std::vector<Part>* parts) {
    std::vector<std::vector<int>> pending{std::move(first)};
    while (!pending.empty()) {
      std::vector<int> group = std::move(pending.back());
      pending.pop_back();
      std::vector<size_t> roads = roadsNear(group);
      const std::array<int32_t, 4> box = close(boxOf(reach(group)), roads);
      if (group.size() < 2 || fits(box, roads)) {
        std::sort(group.begin(), group.end());
        parts->push_back(Part{std::move(group), box, std::move(roads)});
        continue;
      }
      auto [low, high] = halve(std::move(group), box);
      pending.push_back(std::move(low));
      pending.push_back(std::move(high));
    }
  };
  std::vector<Part> parts;
  for (auto& [unit, nodes] : byUnit) partsOf(std::move(nodes), &parts);
  // The blocks are written a batch at a time: each writing cuts the whole map into links once, and
  // a batch's blocks are all that is held of them. A batch the writer refuses is written part by
  // part, and a part it refuses (a table past its bounds the estimate above did not foresee) in
  // halves, down to a single node, whose refusal is the answer.
  constexpr size_t kBatch = 64;
  const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(map);
  std::function<bool(std::vector<Part>&)> costBatch = [&](std::vector<Part>& batch) {
    std::vector<KWW_NetBlockLayout> layouts;
    for (size_t p = 0; p < batch.size(); ++p) {
      KWW_NetBlockLayout layout;
      layout.blockNo = static_cast<uint16_t>(p);
      layout.box = true;
      layout.southWest = {batch[p].box[0], batch[p].box[1]};
      layout.northEast = {batch[p].box[2], batch[p].box[3]};
      const std::vector<size_t>* roads = &batch[p].roads;
      const MapRoad* first = map.roads.data();
      layout.roads = [roads, first](const MapRoad& r) {
        return std::binary_search(roads->begin(), roads->end(), static_cast<size_t>(&r - first));
      };
      layouts.push_back(layout);
    }
    std::vector<KWW_NetBlock> blocks;
    std::string why;
    if (!KWW_BuildNetBlocks(map, layouts, &blocks, &why)) {
      if (batch.size() == 1 && batch[0].nodes.size() < 2) {
        *error = why;
        return false;
      }
      std::vector<Part> smaller;
      if (batch.size() > 1) {
        for (Part& p : batch) {
          std::vector<Part> one{std::move(p)};
          if (!costBatch(one)) return false;
        }
        return true;
      }
      auto [low, high] = halve(std::move(batch[0].nodes), batch[0].box);
      partsOf(std::move(low), &smaller);
      partsOf(std::move(high), &smaller);
      return costBatch(smaller);
    }
    for (size_t p = 0; p < batch.size(); ++p) {
      PATH_RoadSearchBench bench;
      if (!bench.Use(blocks[p], error)) return false;
      const std::vector<int>& own = batch[p].nodes;
      CostBlock(
          graph, at, startIds, bench, conditions,
          [&](int n) { return std::binary_search(own.begin(), own.end(), n); }, out);
    }
    return true;
  };
  for (size_t first = 0; first < parts.size(); first += kBatch) {
    const size_t last = std::min(parts.size(), first + kBatch);
    std::vector<Part> batch(parts.begin() + static_cast<std::ptrdiff_t>(first),
                            parts.begin() + static_cast<std::ptrdiff_t>(last));
    if (!costBatch(batch)) return false;
  }
  return true;
}

bool RC_DrivesOfShape(const RC_RoadGraph& graph, const std::vector<MapPoint>& shape, int from, int to,
                      std::vector<RC_Drive>* out) {
  out->clear();
  // The links along the shape, sampled every 10 m of each piece.
  std::vector<size_t> seen;
  std::vector<int> hits;  // the samples of each run of seen
  for (size_t j = 0; j + 1 < shape.size(); ++j) {
    const MapPoint &p = shape[j], &q = shape[j + 1];
    const int steps = 1 + static_cast<int>(RC_Metres(p, q) / 10.0);
    for (int k = 1; k <= steps; ++k) {
      const double t = static_cast<double>(k) / (steps + 1);
      const MapPoint along{p.lon + static_cast<int32_t>(std::lround(t * (q.lon - p.lon))),
                           p.lat + static_cast<int32_t>(std::lround(t * (q.lat - p.lat)))};
      double metres = 0;
      const long l = graph.Nearest(along, 12.0, &metres);
      if (l < 0) continue;
      if (seen.empty() || seen.back() != static_cast<size_t>(l)) {
        seen.push_back(static_cast<size_t>(l));
        hits.push_back(0);
      }
      ++hits.back();
    }
  }
  auto other = [&](size_t l, int at) {
    return graph.FromNode(l) == at ? graph.ToNode(l) : graph.FromNode(l);
  };
  auto touches = [&](size_t l, int at) { return graph.FromNode(l) == at || graph.ToNode(l) == at; };
  // The other carriageway of a divided road, or a one-way ramp beside a junction, lies within the
  // samples' reach of the road the route drove: the route can only have driven a link its own way.
  auto drivable = [&](size_t l, int at) {
    return graph.FromNode(l) == at ? graph.Forward(l) : graph.ToNode(l) == at && graph.Backward(l);
  };
  auto drive = [&](size_t l, int at) {
    out->push_back(RC_Drive{l, graph.FromNode(l) == at});
    return other(l, at);
  };
  int node = from;
  int drivenHits = 0;  // the samples on the link driven last
  for (size_t i = 0; i < seen.size() && node != to; ++i) {
    const size_t l = seen[i];
    if (!out->empty() && out->back().link == l) {
      drivenHits += hits[i];
      continue;
    }
    if (drivable(l, node)) {
      // A sample beside the node may fall on a road the route only passes: take the link only
      // when the samples go on along it (or it ends the route).
      const int next = other(l, node);
      const bool last = next == to;
      bool on = last || i + 1 >= seen.size();
      for (size_t k = i + 1; !on && k < seen.size() && k <= i + 3; ++k)
        on = seen[k] == l || touches(seen[k], next);
      if (!on) continue;
      node = drive(l, node);
      drivenHits = hits[i];
      continue;
    }
    // The link taken last may be a road beside the one the route drove (a one-way ramp leaving
    // along the main road within the samples' reach): when this link leaves the node before it,
    // the route drove this one from there, not the other and back.
    if (!out->empty() && out->back().link != l) {
      const RC_Drive& last = out->back();
      const int before = RC_DriveFrom(graph, last);
      // Two links between the same two nodes (a toll ramp and the street beside it) both leave
      // from there: the route drove the one more of its samples lie on.
      const bool parallel = other(l, before) == node;
      if (drivable(l, before) && (!parallel || hits[i] > drivenHits)) {
        out->pop_back();
        node = drive(l, before);
        drivenHits = hits[i];
        continue;
      }
      if (parallel) continue;
    }
    // A short link the samples missed between the node and this one, not one that with it only
    // comes back to the node.
    long bridge = -1;
    for (size_t m = 0; m < graph.Links().size() && bridge < 0; ++m)
      if (m != l && drivable(m, node) && drivable(l, other(m, node)) && other(l, other(m, node)) != node)
        bridge = static_cast<long>(m);
    if (bridge < 0) continue;
    node = drive(static_cast<size_t>(bridge), node);
    node = drive(l, node);
    drivenHits = hits[i];
  }
  return node == to && !out->empty();
}

std::vector<RC_Drive> RC_DrivesOfVertices(const RC_RoadGraph& graph, const std::vector<uint32_t>& vertices) {
  std::vector<RC_Drive> out;
  const uint64_t driven = 2 * graph.Links().size();
  for (uint32_t v : vertices) {
    if (v < 1 || v > driven) continue;
    out.push_back(RC_Drive{(v - 1) / 2, (v - 1) % 2 == 0});
  }
  return out;
}

RC_CostVerdict RC_JudgeCost(const RC_RoadGraph& graph, const RC_CostModel& model,
                            const std::vector<RC_Drive>& route, const std::vector<RC_Drive>& other,
                            bool upperLevel, const std::vector<std::array<int32_t, 4>>& lowUnits) {
  RC_CostVerdict v;
  v.costed = model.PathCost(route, &v.route) && model.PathCost(other, &v.other);
  if (!v.costed) return v;
  // Rounding: each link's and turn's integer steps, and the link lengths in whole metres.
  v.dearer = v.route > v.other + v.other / 500 + 2 * route.size();
  if (!v.dearer) return v;
  auto has = [](const std::vector<RC_Drive>& path, const RC_Drive& d) {
    return std::find(path.begin(), path.end(), d) != path.end();
  };
  std::vector<size_t> routeOnly, otherOnly;
  for (size_t i = 0; i < route.size(); ++i)
    if (!has(other, route[i])) routeOnly.push_back(i);
  for (size_t i = 0; i < other.size(); ++i)
    if (!has(route, other[i])) otherOnly.push_back(i);
  // A route over the other's own links in their directions, dearer still, drives one of them twice.
  if (routeOnly.empty()) return v;
  auto atEnds = [](const std::vector<size_t>& at, size_t size) {
    return std::all_of(at.begin(), at.end(), [&](size_t i) { return i == 0 || i + 1 == size; });
  };
  // The ways must share the rest: a route of one link or two differs from any other only at its ends.
  const bool shared = routeOnly.size() < route.size() && otherOnly.size() < other.size() && route.size() > 2;
  if (shared && atEnds(routeOnly, route.size()) && atEnds(otherOnly, other.size())) {
    v.rule = "end rule";
    return v;
  }
  if (!upperLevel) return v;
  // The search holds level 0 in its ends' units alone: a lesser road with a node in any other unit
  // is one it never sees, however cheap.
  if (!lowUnits.empty()) {
    auto inside = [](const std::array<int32_t, 4>& box, const MapPoint& p) {
      return p.lon >= box[0] && p.lat >= box[1] && p.lon < box[2] && p.lat < box[3];
    };
    // The units overlap at their margins, and an end in a margin lies in two or more of them; the
    // search loads the one whose own cell holds it, the one whose middle is nearest it (its
    // distance as a share of the box's width or height, whichever is more).
    auto endUnit = [&](const MapPoint& p) {
      const std::array<int32_t, 4>* best = nullptr;
      double nearest = 0;
      for (const std::array<int32_t, 4>& box : lowUnits) {
        if (!inside(box, p)) continue;
        const double w = std::max(1.0, static_cast<double>(box[2]) - box[0]),
                     h = std::max(1.0, static_cast<double>(box[3]) - box[1]);
        const double off = std::max(std::fabs(2.0 * p.lon - box[0] - box[2]) / w,
                                    std::fabs(2.0 * p.lat - box[1] - box[3]) / h);
        if (best == nullptr || off < nearest) {
          best = &box;
          nearest = off;
        }
      }
      return best;
    };
    std::vector<std::array<int32_t, 4>> endUnits;
    for (const int end : {RC_DriveFrom(graph, route.front()), RC_DriveTo(graph, route.back())})
      if (const std::array<int32_t, 4>* box = endUnit(graph.NodePos(end))) endUnits.push_back(*box);
    auto seen = [&](int node) {
      return std::any_of(endUnits.begin(), endUnits.end(),
                         [&](const auto& box) { return inside(box, graph.NodePos(node)); });
    };
    const bool beyond = std::any_of(otherOnly.begin(), otherOnly.end(), [&](size_t i) {
      const RC_Drive& d = other[i];
      return !Main(*graph.Links()[d.link].road) &&
             (!seen(graph.FromNode(d.link)) || !seen(graph.ToNode(d.link)));
    });
    if (beyond) v.rule = "level climb";
    return v;
  }
  // The route may come up to the main roads and down from them on lesser ones at its ends.
  size_t firstMain = route.size(), lastMain = 0;
  for (size_t i = 0; i < route.size(); ++i)
    if (Main(*graph.Links()[route[i].link].road)) {
      firstMain = std::min(firstMain, i);
      lastMain = i;
    }
  const bool routeMain =
      firstMain < route.size() && std::all_of(routeOnly.begin(), routeOnly.end(), [&](size_t i) {
        return i < firstMain || i > lastMain || Main(*graph.Links()[route[i].link].road);
      });
  const bool otherLesser = std::any_of(otherOnly.begin(), otherOnly.end(),
                                       [&](size_t i) { return !Main(*graph.Links()[other[i].link].road); });
  if (routeMain && otherLesser) v.rule = "level climb";
  return v;
}
