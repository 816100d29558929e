// The map text's own roads as the route check measures them, apart from the engine's network data:
// each road link (node to node) with its length along its shape, the directions it may be driven
// and its turn rules, a nearest-road lookup over its segments, and the directed graph pgRouting
// searches. The graph is one of driven links (a vertex per link and direction), so that a `noturn`
// line removes exactly its one turn; each request end is a vertex of its own joined to the links
// leaving (or arriving at) its node.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "maptext/maptext.h"
#include "mapwriter/kwi_linksection.h"

// Metres per map unit at a latitude (a flat projection: the maps span a few kilometres).
struct RC_Flat {
  explicit RC_Flat(int32_t lat);
  double perLat, perLon;
};

// Metres between two points of the map.
double RC_Metres(const MapPoint& a, const MapPoint& b);
// Metres along a polyline.
double RC_Length(const std::vector<MapPoint>& line);
// Metres from p to the segment a-b.
double RC_ToSegment(const MapPoint& p, const MapPoint& a, const MapPoint& b);

class RC_RoadGraph {
 public:
  explicit RC_RoadGraph(const MapText& map);

  const MapText& Map() const { return map_; }
  const std::vector<KWW_MapLink>& Links() const { return links_; }
  double LinkLength(size_t link) const { return lengths_[link]; }
  int FromNode(size_t link) const { return links_[link].road->shape[links_[link].from].node; }
  int ToNode(size_t link) const { return links_[link].road->shape[links_[link].to].node; }
  bool Forward(size_t link) const { return links_[link].road->oneway != MapOneWay::Backward; }
  bool Backward(size_t link) const { return links_[link].road->oneway != MapOneWay::Forward; }
  // The nodes that are the ends of some road link.
  const std::vector<int>& RoadNodes() const { return roadNodes_; }
  const MapPoint& NodePos(int node) const { return map_.nodes[static_cast<size_t>(node)].pos; }
  const std::string& NodeName(int node) const { return map_.nodes[static_cast<size_t>(node)].name; }
  bool HasTurnRules() const { return !banned_.empty(); }

  // Whether `to` can be reached from `from` over the links in their directions (turn rules aside:
  // pgRouting's answer decides).
  bool Reaches(int from, int to) const;

  // The road link nearest to p and the metres to it; -1 without a link within `within` metres.
  long Nearest(const MapPoint& p, double within, double* metres) const;
  // The same among the links `use` admits.
  long Nearest(const MapPoint& p, double within, double* metres, const std::function<bool(size_t)>& use) const;

  // Lines "id,source,target,cost" (cost in centimetres) of the driven-link graph over the links
  // `use` admits, every vertex number raised by `offset`, with the start and end vertices of the
  // request nodes `ends` (StartVertex, EndVertex).
  template <typename Use>
  void Write(std::ostream& out, uint64_t offset, const std::set<int>& ends, Use use, uint64_t* id) const;
  uint64_t StartVertex(int node) const { return 1 + 2 * links_.size() + static_cast<uint64_t>(node); }
  uint64_t EndVertex(int node) const { return 1 + 2 * links_.size() + map_.nodes.size() + static_cast<uint64_t>(node); }
  uint64_t VertexSpan() const { return 1 + 2 * links_.size() + 2 * map_.nodes.size(); }

 private:
  // The vertex of link l driven forward (from its first node) or backward.
  uint64_t Driven(size_t l, bool forward) const { return 1 + 2 * l + (forward ? 0 : 1); }
  void Cells(const MapPoint& a, const MapPoint& b, std::vector<std::pair<int64_t, int64_t>>* out) const;

  const MapText& map_;
  std::vector<KWW_MapLink> links_;
  std::vector<double> lengths_;
  std::vector<int> roadNodes_;
  std::map<int, std::vector<size_t>> atNode_;
  std::set<std::tuple<int, int, int>> banned_;
  // Segment index: cell -> (link, segment).
  double cellMetres_ = 100;
  RC_Flat flat_;
  std::map<std::pair<int64_t, int64_t>, std::vector<std::pair<size_t, size_t>>> cells_;
};

template <typename Use>
void RC_RoadGraph::Write(std::ostream& out, uint64_t offset, const std::set<int>& ends, Use use, uint64_t* id) const {
  auto centimetres = [](double m) { return static_cast<long long>(m * 100.0 + 0.5); };
  auto edge = [&](uint64_t a, uint64_t b, double metres) {
    out << ++*id << ',' << a + offset << ',' << b + offset << ',' << centimetres(metres) << '\n';
  };
  // A driven link's end node, its first node and the vertex.
  for (size_t l = 0; l < links_.size(); ++l) {
    if (!use(l)) continue;
    for (bool forward : {true, false}) {
      if (forward ? !Forward(l) : !Backward(l)) continue;
      const int enter = forward ? FromNode(l) : ToNode(l), via = forward ? ToNode(l) : FromNode(l);
      const auto next = atNode_.find(via);
      if (next == atNode_.end()) continue;
      for (size_t m : next->second) {
        if (!use(m)) continue;
        for (bool mf : {true, false}) {
          if ((mf ? FromNode(m) : ToNode(m)) != via || (mf ? !Forward(m) : !Backward(m))) continue;
          const int leave = mf ? ToNode(m) : FromNode(m);
          if (banned_.count({enter, via, leave})) continue;
          edge(Driven(l, forward), Driven(m, mf), lengths_[m]);
        }
      }
      if (ends.count(enter)) edge(StartVertex(enter), Driven(l, forward), lengths_[l]);
      if (ends.count(via)) edge(Driven(l, forward), EndVertex(via), 0);
    }
  }
}
