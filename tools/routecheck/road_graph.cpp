/*
 * Measures the map on a locally flat projection and answers reachability and nearest-road
 * questions about its links. The constructor derives all the lookups once: link lengths, links by
 * node, banned turns and a grid of cells listing the segments near them. Reaches walks the links
 * by node, while Nearest reads the grid and measures exactly with RC_ToSegment. The const methods
 * only read these tables.
 */
#include "routecheck/road_graph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

// A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees perLon is half
// of perLat.
RC_Flat::RC_Flat(int32_t lat) {
  perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
  perLon = perLat * std::cos(lat / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0);
}

// Scaling at the mean latitude makes the distance the same in both directions.
double RC_Metres(const MapPoint& a, const MapPoint& b) {
  const RC_Flat f((a.lat + b.lat) / 2);
  return std::hypot((b.lon - a.lon) * f.perLon, (b.lat - a.lat) * f.perLat);
}

double RC_Length(const std::vector<MapPoint>& line) {
  double sum = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i) sum += RC_Metres(line[i], line[i + 1]);
  return sum;
}

// Works with p as the origin. For a = (-3, 4) and b = (3, 4) metres, t = 18 / 36 = 0.5 and the
// distance is 4. Clamping t keeps the foot on the segment; a segment of no length gives the
// distance to a.
double RC_ToSegment(const MapPoint& p, const MapPoint& a, const MapPoint& b) {
  const RC_Flat f(p.lat);
  const double ax = (a.lon - p.lon) * f.perLon, ay = (a.lat - p.lat) * f.perLat;
  const double bx = (b.lon - p.lon) * f.perLon, by = (b.lat - p.lat) * f.perLat;
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(ax + t * dx, ay + t * dy);
}

// Keeps a reference to the map, which must outlive the graph.
RC_RoadGraph::RC_RoadGraph(const MapText& map)
    : map_(map), links_(KWW_MapLinks(map)), flat_(map.nodes.empty() ? 0 : map.nodes.front().pos.lat) {
  std::set<int> nodes;
  for (size_t l = 0; l < links_.size(); ++l) {
    lengths_.push_back(RC_Length(links_[l].points));
    atNode_[FromNode(l)].push_back(l);
    // A link that returns to its own node is listed once, or walks over that node's links would
    // meet it twice.
    if (ToNode(l) != FromNode(l)) atNode_[ToNode(l)].push_back(l);
    nodes.insert(FromNode(l));
    nodes.insert(ToNode(l));
    std::vector<std::pair<int64_t, int64_t>> cells;
    for (size_t s = 0; s + 1 < links_[l].points.size(); ++s) {
      cells.clear();
      Cells(links_[l].points[s], links_[l].points[s + 1], &cells);
      for (const auto& c : cells) cells_[c].push_back({l, s});
    }
  }
  roadNodes_.assign(nodes.begin(), nodes.end());
  for (const MapTurnRule& t : map.turns) banned_.insert({t.from, t.via, t.to});
}

// Lists the cells of the segment's bounding box, a superset of those it crosses. Floor, unlike
// truncation, keeps cells on both sides of zero apart.
void RC_RoadGraph::Cells(const MapPoint& a, const MapPoint& b, std::vector<std::pair<int64_t, int64_t>>* out) const {
  const double unitsX = cellMetres_ / flat_.perLon, unitsY = cellMetres_ / flat_.perLat;
  const int64_t x0 = static_cast<int64_t>(std::floor(std::min(a.lon, b.lon) / unitsX));
  const int64_t x1 = static_cast<int64_t>(std::floor(std::max(a.lon, b.lon) / unitsX));
  const int64_t y0 = static_cast<int64_t>(std::floor(std::min(a.lat, b.lat) / unitsY));
  const int64_t y1 = static_cast<int64_t>(std::floor(std::max(a.lat, b.lat) / unitsY));
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) out->push_back({x, y});
}

// Breadth-first search; a node is queued only when first seen, so cycles end. A node always
// reaches itself.
bool RC_RoadGraph::Reaches(int from, int to) const {
  std::set<int> seen{from};
  std::deque<int> queue{from};
  while (!queue.empty()) {
    const int n = queue.front();
    queue.pop_front();
    if (n == to) return true;
    const auto at = atNode_.find(n);
    if (at == atNode_.end()) continue;
    for (size_t l : at->second) {
      if (FromNode(l) == n && Forward(l) && seen.insert(ToNode(l)).second) queue.push_back(ToNode(l));
      if (ToNode(l) == n && Backward(l) && seen.insert(FromNode(l)).second) queue.push_back(FromNode(l));
    }
  }
  return false;
}

long RC_RoadGraph::Nearest(const MapPoint& p, double within, double* metres) const {
  return Nearest(p, within, metres, [](size_t) { return true; });
}

// The cell size and scale must be those of Cells, or the lookup reads the wrong cells. *metres is
// left alone when the answer is -1.
long RC_RoadGraph::Nearest(const MapPoint& p, double within, double* metres,
                           const std::function<bool(size_t)>& use) const {
  const double unitsX = cellMetres_ / flat_.perLon, unitsY = cellMetres_ / flat_.perLat;
  const int64_t cx = static_cast<int64_t>(std::floor(p.lon / unitsX));
  const int64_t cy = static_cast<int64_t>(std::floor(p.lat / unitsY));
  // 250 m gives 3 cells each way, as p may stand at the edge of its own cell.
  const int64_t reach = 1 + static_cast<int64_t>(within / cellMetres_);
  long best = -1;
  double bestMetres = std::numeric_limits<double>::max();
  for (int64_t x = cx - reach; x <= cx + reach; ++x)
    for (int64_t y = cy - reach; y <= cy + reach; ++y) {
      const auto cell = cells_.find({x, y});
      if (cell == cells_.end()) continue;
      for (const auto& [l, s] : cell->second) {
        if (!use(l)) continue;
        const double d = RC_ToSegment(p, links_[l].points[s], links_[l].points[s + 1]);
        if (d < bestMetres) {
          bestMetres = d;
          best = static_cast<long>(l);
        }
      }
    }
  // The searched square reaches farther than `within`, so the best found may still be too far.
  if (best < 0 || bestMetres > within) return -1;
  *metres = bestMetres;
  return best;
}
