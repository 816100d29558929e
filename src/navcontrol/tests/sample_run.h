// Test support without a test framework (the benchmarks use it too): the longest run of one road
// of the sample inside one level-0 parcel, for routes made by the route record builder, and the
// parcel-local form of a map point.
#pragma once

#include <vector>

#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/sample_map_set.h"

// The level-0 parcel of a map point and, when `point` is given, the point as a route point of it.
inline bool SampleLocalOf(const MapPoint& p, KWI_ParcelCode* code, RRB_RoutePoint* point) {
  int16_t xy[2] = {};
  if (!KWI_ToLocalXY(p.lon, p.lat, 0, code, xy)) return false;
  if (point != nullptr) {
    point->parcelLat = code->latWord;
    point->parcelLon = code->lonWord;
    point->x = static_cast<uint16_t>(xy[0]);
    point->y = static_cast<uint16_t>(xy[1]);
  }
  return true;
}

// The longest run of consecutive links of one road whose points all lie in one level-0 parcel.
inline std::vector<KWW_MapLink> SampleLongestRun(KWI_ParcelCode* parcel) {
  std::vector<KWW_MapLink> best, run;
  KWI_ParcelCode runCode{};
  for (const KWW_MapLink& l : KWW_MapLinks(SampleMap())) {
    bool inOne = l.points.size() >= 2;
    KWI_ParcelCode code{};
    for (size_t k = 0; inOne && k < l.points.size(); ++k) {
      KWI_ParcelCode c{};
      inOne = SampleLocalOf(l.points[k], &c, nullptr) && (k == 0 || c == code);
      code = c;
    }
    const bool continues = inOne && !run.empty() && run.back().road == l.road && run.back().to == l.from && code == runCode;
    if (!continues) run.clear();
    if (inOne) {
      run.push_back(l);
      runCode = code;
    }
    if (run.size() > best.size()) {
      best = run;
      *parcel = runCode;
    }
  }
  return best;
}
