/*
 * Thins polylines and cuts rings to a box. Both functions work on copies in plain doubles and keep
 * no state, so tolerance and box must be in the same units as the points.
 */
#include "maptext/shape_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<char> ShapeSimplifyKeep(const std::vector<ShapeXY>& pts, double tolerance) {
  std::vector<char> keep(pts.size(), 1);
  if (pts.size() <= 2) return keep;
  std::fill(keep.begin() + 1, keep.end() - 1, 0);
  std::vector<std::pair<size_t, size_t>> stack{{0, pts.size() - 1}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    const double dx = pts[last].x - pts[first].x, dy = pts[last].y - pts[first].y;
    const double len2 = dx * dx + dy * dy;
    double worst = -1;
    size_t at = first;
    for (size_t i = first + 1; i < last; ++i) {
      const double px = pts[i].x - pts[first].x, py = pts[i].y - pts[first].y;
      // Measures to the segment, not the endless line through it. A closed ring starts with equal
      // ends and zero length, so t stays 0 and d is the distance to the first point, which splits
      // the ring at its farthest vertex.
      const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(px - t * dx, py - t * dy);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tolerance) {
      keep[at] = 1;
      stack.push_back({first, at});
      stack.push_back({at, last});
    }
  }
  return keep;
}

std::vector<ShapeXY> ShapeClipRing(const std::vector<ShapeXY>& ring, double west, double south, double east,
                                   double north) {
  std::vector<ShapeXY> cur = ring;
  for (int side = 0; side < 4 && !cur.empty(); ++side) {
    const bool alongX = side < 2;  // west and east cut x, south and north cut y
    const double edge = side == 0 ? west : side == 1 ? east : side == 2 ? south : north;
    auto value = [&](const ShapeXY& p) { return alongX ? p.x : p.y; };
    auto inside = [&](const ShapeXY& p) { return side % 2 == 0 ? value(p) >= edge : value(p) <= edge; };
    std::vector<ShapeXY> out;
    for (size_t i = 0; i < cur.size(); ++i) {
      const ShapeXY a = cur[i], b = cur[(i + 1) % cur.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) {
        // Only runs when a and b lie on different sides, so the divisor is never zero. Example:
        // edge 5 between values 2 and 6 gives t = 0.75. The coordinate is then set to the edge
        // itself, since the interpolated one may be off by rounding.
        const double t = (edge - value(a)) / (value(b) - value(a));
        ShapeXY c{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        if (alongX) c.x = edge;
        else c.y = edge;
        out.push_back(c);
      }
    }
    cur = std::move(out);
  }
  return cur;
}
