/*
 * Synthesises GPS drives over a map and measures how far a point lies from a road. TraceRoute
 * walks the road graph from node to node and returns directed legs; TraceFixes then walks the
 * points of those legs, dropping a fix at a fixed spacing and adding optional Gaussian noise. Each
 * fix keeps its road and noise-free point beside the noisy one, so TraceDistanceToRoad can later
 * judge either against the road driven. Randomness comes only from the seeds passed in.
 */
#include "prmwriter/trace_synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kMetresPerDegree = 111320.0;

double UnitsPerMetreLat() { return kMapUnitsPerDegree / kMetresPerDegree; }
double UnitsPerMetreLon(int32_t lat) {
  const double rad = (static_cast<double>(lat) / kMapUnitsPerDegree) * M_PI / 180.0;
  // A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees a metre spans
  // twice as many units east as north.
  return kMapUnitsPerDegree / (kMetresPerDegree * std::cos(rad));
}

std::vector<MapPoint> LegPoints(const MapText& map, const TraceLeg& leg) {
  std::vector<MapPoint> pts;
  const MapRoad& r = map.roads[leg.road];
  for (const MapShapePoint& s : r.shape) pts.push_back(s.pos);
  if (leg.reversed) std::reverse(pts.begin(), pts.end());
  return pts;
}

int EndNode(const MapText& map, const TraceLeg& leg) {
  const MapRoad& r = map.roads[leg.road];
  return leg.reversed ? r.shape.front().node : r.shape.back().node;
}

double LegMetres(const MapText& map, const TraceLeg& leg) {
  const std::vector<MapPoint> pts = LegPoints(map, leg);
  double m = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) m += MapPoint_DistanceMetres(pts[i], pts[i + 1]);
  return m;
}

}  // namespace

std::vector<TraceLeg> TraceRoute(const MapText& map, int startRoad, double minMetres, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TraceLeg> route;
  if (startRoad < 0 || startRoad >= static_cast<int>(map.roads.size())) return route;
  // A road that is one-way backward has to be driven from its last shape point to its first.
  TraceLeg leg{startRoad, map.roads[startRoad].oneway == MapOneWay::Backward};
  double metres = 0;
  // A bound on the legs keeps a network of zero-length roads from looping forever.
  for (int guard = 0; guard < 10000 && metres < minMetres; ++guard) {
    route.push_back(leg);
    metres += LegMetres(map, leg);
    const int node = EndNode(map, leg);
    std::vector<TraceLeg> next, back;
    for (size_t i = 0; i < map.roads.size(); ++i) {
      const MapRoad& r = map.roads[i];
      if (r.kind == MapRoadKind::Ferry) continue;
      const bool same = static_cast<int>(i) == leg.road;
      // A road with both ends at this node can be added twice, once per direction.
      if (r.shape.front().node == node && r.oneway != MapOneWay::Backward)
        (same ? back : next).push_back(TraceLeg{static_cast<int>(i), false});
      if (r.shape.back().node == node && r.oneway != MapOneWay::Forward)
        (same ? back : next).push_back(TraceLeg{static_cast<int>(i), true});
    }
    // Turning back on the same road is a last resort, for dead ends; if its one-way rule forbids
    // that too, the route ends short of minMetres.
    if (next.empty()) next = back;
    if (next.empty()) break;
    leg = next[std::uniform_int_distribution<size_t>(0, next.size() - 1)(rng)];
  }
  return route;
}

std::vector<TraceFix> TraceFixes(const MapText& map, const std::vector<TraceLeg>& route, double spacingMetres,
                                 double sigmaMetres, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigmaMetres > 0 ? sigmaMetres : 1e-9);
  std::vector<TraceFix> fixes;
  double carry = 0;  // metres driven since the last fix
  for (const TraceLeg& leg : route) {
    const std::vector<MapPoint> pts = LegPoints(map, leg);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const double len = MapPoint_DistanceMetres(pts[i], pts[i + 1]);
      // With spacing 14 and a 30 m segment entered at carry 0, fixes fall at 14 and 28; at ends as
      // 42, carry becomes 30 - 28 = 2, and the next segment's first fix comes at 12. The spacing
      // must be positive, or at would never pass len.
      double at = spacingMetres - carry;
      while (at <= len) {
        const double t = len > 0 ? at / len : 0;
        TraceFix f;
        f.road = leg.road;
        f.truth.lon = static_cast<int32_t>(pts[i].lon + t * (pts[i + 1].lon - pts[i].lon));
        f.truth.lat = static_cast<int32_t>(pts[i].lat + t * (pts[i + 1].lat - pts[i].lat));
        const double nx = sigmaMetres > 0 ? noise(rng) : 0, ny = sigmaMetres > 0 ? noise(rng) : 0;
        f.pos.lon = static_cast<int32_t>(std::lround(f.truth.lon + nx * UnitsPerMetreLon(f.truth.lat)));
        f.pos.lat = static_cast<int32_t>(std::lround(f.truth.lat + ny * UnitsPerMetreLat()));
        fixes.push_back(f);
        at += spacingMetres;
      }
      carry = len - (at - spacingMetres);
    }
  }
  return fixes;
}

double TraceDistanceToRoad(const MapText& map, int road, const MapPoint& p) {
  const MapRoad& r = map.roads[road];
  const double kx = 1.0 / UnitsPerMetreLon(p.lat), ky = 1.0 / UnitsPerMetreLat();
  double best = 1e18;
  for (size_t i = 0; i + 1 < r.shape.size(); ++i) {
    const double ax = (r.shape[i].pos.lon - p.lon) * kx, ay = (r.shape[i].pos.lat - p.lat) * ky;
    const double bx = (r.shape[i + 1].pos.lon - p.lon) * kx, by = (r.shape[i + 1].pos.lat - p.lat) * ky;
    const double dx = bx - ax, dy = by - ay;
    const double den = dx * dx + dy * dy;
    // With p as the origin, this projects it onto the segment: a = (-3, 4), b = (7, 4) gives t =
    // 30 / 100 = 0.3 and distance 4. Clamping makes the nearer end count beyond the segment.
    double t = den > 0 ? -(ax * dx + ay * dy) / den : 0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    const double ex = ax + t * dx, ey = ay + t * dy;
    best = std::fmin(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}
