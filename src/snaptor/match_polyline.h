// The engine's one shape record, for route and road shapes alike.
#pragma once

#include <stdint.h>

#include <vector>

// Attribute word of a point: road class in bits 0-3, direction code in bits 5-7.
constexpr int32_t kMatchClassMask = 15;
constexpr int kMatchDirectionShift = 5;

struct MatchPolyline {
  std::vector<int32_t> x;     // longitudes
  std::vector<int32_t> y;     // latitudes
  std::vector<int32_t> attr;  // one attribute word per point
  // Bounding box, kept up to date by Append.
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;

  MatchPolyline() { Reserve(); }
  int32_t count() const { return static_cast<int32_t>(x.size()); }
  void Append(int32_t px, int32_t py, int32_t a) {
    if (x.empty()) {
      minX = maxX = px;
      minY = maxY = py;
    } else {
      if (px < minX) minX = px;
      if (px > maxX) maxX = px;
      if (py < minY) minY = py;
      if (py > maxY) maxY = py;
    }
    // Shapes grow by ten points at a time, as most road pieces are short.
    if (x.size() == x.capacity()) Grow(x.capacity() + 10);
    x.push_back(px);
    y.push_back(py);
    attr.push_back(a);
  }
  void Clear() {
    x.clear();
    y.clear();
    attr.clear();
  }

 private:
  void Reserve() { Grow(20); }
  void Grow(size_t n) {
    x.reserve(n);
    y.reserve(n);
    attr.reserve(n);
  }
};
