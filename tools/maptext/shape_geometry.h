// Plane geometry of the shapes a map draws, shared by the sample's converter (in local metres or
// degrees) and the drawing-tile writer (in tile bytes).
#pragma once

#include <vector>

struct ShapeXY {
  double x = 0, y = 0;
};

// Douglas-Peucker: which points of a polyline stay (1) when every point within tolerance of the
// simplified line goes. The ends always stay, so a closed ring stays closed.
std::vector<char> ShapeSimplifyKeep(const std::vector<ShapeXY>& points, double tolerance);

// Sutherland-Hodgman: the part of a ring (without its repeated first point) inside the box, again
// without a repeated point; cut points lie exactly on the box's edge. A concave ring cut into several
// pieces stays one ring joined along the edge, which the drawing leaves out of outlines.
std::vector<ShapeXY> ShapeClipRing(const std::vector<ShapeXY>& ring, double west, double south, double east,
                                   double north);
