#include "routecheck/route_cost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <map>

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

// The tables are made as the route search's link graph for a peer router is: the map's roads as
// one network block of one level, the network evaluator bound at each node, each link's cost taken
// leaving the node and each turn's at its far node. The evaluator runs without the search's level
// processing (the condition's section flags on links) and without the search policy's junction,
// area and meeting costs, which are the search's rules rather than link or turn costs; the
// expressway length that lowers the expressway factor along a search is counted from 0 for each
// link.
bool RC_BuildCostModels(const RC_RoadGraph& graph, const std::string& mapText,
                        const std::vector<uint16_t>& conditions, std::vector<RC_CostModel>* out,
                        std::string* error) {
  out->assign(conditions.size(), RC_CostModel());
  PATH_RoadSearchBench bench;
  if (!bench.Build(mapText, error)) return false;
  const KWW_NetBlock& block = bench.Block();
  PATH_RoadNetwork* net = bench.Step()->network;
  PATH_NetLinkCost eval;
  uint8_t transition = 0;
  bench.StartLinkCosts(&eval, &transition);

  // The map's links between two map nodes; the slot's own length picks among parallel ones.
  std::map<std::pair<int, int>, std::vector<size_t>> between;
  for (size_t l = 0; l < graph.Links().size(); ++l) {
    between[{graph.FromNode(l), graph.ToNode(l)}].push_back(l);
    between[{graph.ToNode(l), graph.FromNode(l)}].push_back(l);
  }
  const uint32_t nodes = static_cast<uint32_t>(block.mapNode.size());
  const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(graph.Map());
  auto driveOf = [&](uint32_t n, uint32_t k, RC_Drive* d) {
    const uint32_t r = PATH_NodeRef(0, n);
    const int u = block.mapNode[n];
    const uint32_t far = PATH_Net_GetFarNode(net, r, k);
    if (far >= nodes) return false;
    const int v = block.mapNode[far];
    const auto it = between.find({u, v});
    if (it == between.end() || u == v) return false;
    // The link's identifiers name its map link; parallel links between the same two nodes (a ramp
    // and the street beside it) are often about as long as each other, so their lengths alone
    // swapped the costs of a toll ramp and of a minor road.
    const uint32_t id = PATH_Net_GetLinkEndIndex(net, r, k, 0);
    const size_t named = id == 0xFFFFFFFFu ? SIZE_MAX : KWW_NetLinkOfId(startIds, id);
    size_t best = it->second.front();
    if (std::find(it->second.begin(), it->second.end(), named) != it->second.end()) {
      best = named;
    } else {
      const double metres = PATH_Net_GetLinkLength(net, r, k);
      for (size_t l : it->second)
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
