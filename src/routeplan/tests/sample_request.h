// Test support without a test framework (the benchmarks use it too): a route request over the
// sample's own roads, a start, two via points and a destination a few hundred metres apart around
// the harbour, each on a road of the sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "maptext/maptext.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_request.h"
#include "routeplan/path_toll_table.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

inline GEO_Pair SampleAt(double lon, double lat) {
  return GEO_Pair{static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
                  static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
}

// How far a stored link's start (or end) position may lie from its road, in metres: 3, plus the
// diagonal of one position step of the level the position is given at. A link of the upper road
// network is placed in that level's coarser parcels (1/4096 of a parcel: about 15 m on the sample's
// level 2); a level-0 position keeps 3 m and a little.
inline double SampleLinkPositionBound(PDM_RouteReader& route, uint16_t i, bool end) {
  uint16_t level = 0;
  uint8_t code[8];
  uint32_t position = 0;
  const int found = end ? route.GetLinkEndParcelPos(i, &level, code, &position) : route.GetLinkParcelPos(i, &level, code, &position);
  GeoPoint corner, step;
  if (!found || !PDM_ParcelPosToGeo(code, 0, level, &corner) || !PDM_ParcelPosToGeo(code, 0x00010001u, level, &step))
    return 3.0;
  uint32_t d = 0;
  GEO_Distance(GEO_Pair{corner.GetLongitude(), corner.GetLatitude()}, GEO_Pair{step.GetLongitude(), step.GetLatitude()}, &d);
  return level == 0 ? 3.0 : 3.0 + d;
}

// The request's points in route order.
constexpr uint16_t kSampleRequestPoints = 4;
inline const GEO_Pair* SampleRequestPoints() {
  static const GEO_Pair points[kSampleRequestPoints] = {SampleAt(139.6899317, 35.6148888), SampleAt(139.6907460, 35.6151763),
                                                        SampleAt(139.6904166, 35.6147184), SampleAt(139.6900912, 35.6146782)};
  return points;
}

// The request as a producer fills it: one candidate position per point, no entry id, the start
// given (request word 1), one route wanted and the speeds 60 / 60 / 30 km/h.
inline PATH_SearchRequest SampleRequest() {
  PATH_SearchRequest request;
  request.Clear();
  for (uint16_t i = 0; i < kSampleRequestPoints; ++i) {
    PATH_RequestPoint& p = request.points[i];
    p.SetCoordinate(SampleRequestPoints()[i]);
    p.SetPositionCount(1);
    p.positions[0].SetCoordinate(SampleRequestPoints()[i]);
    // Any road may take the start and the vias; the destination the roads a destination may lie on.
    p.positions[0].SetFlags(i + 1 == kSampleRequestPoints ? PATH_POINT_KIND_DESTINATION : PATH_POINT_KIND_VIA);
    p.positions[0].SetEntryId(PATH_ENTRY_ID_NONE);
  }
  request.SetRequestWord(1);
  request.SetRoutesWanted(1);
  request.SetPointCount(kSampleRequestPoints);
  for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) request.SetSpeed(i, i % 3 == 2 ? 30 : 60);
  return request;
}

// The sample request cut to two points, from one place to another: the start keeps its kind, the
// second point takes the destination's.
inline PATH_SearchRequest TwoPointRequest(const GEO_Pair& from, const GEO_Pair& to) {
  PATH_SearchRequest request = SampleRequest();
  request.points[1] = request.points[kSampleRequestPoints - 1];
  const GEO_Pair ends[2] = {from, to};
  for (int k = 0; k < 2; ++k) {
    request.points[k].SetCoordinate(ends[k]);
    request.points[k].positions[0].SetCoordinate(ends[k]);
  }
  request.SetPointCount(2);
  return request;
}

// Route planning as the route facade starts it over a running map-data service: the toll tables,
// the route control with route planning's parts installed, and the route-data interface with its
// work store. Stop gives the route-data interface and the toll tables back.
struct SampleRouteRig {
  bool Start() {
    if (TollControl* toll = TollControl_GetInstance()) {
      toll->CreateHeadLoader();
      toll->AttachHeadArea();
    }
    control.OnStart();
    control.SetAbortFlag(&abort);
    pdm = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
    if (pdm == nullptr) return false;
    pdm->Init();
    pdm->Start();
    control.SetRouteWorkEntry(pdm->PrepareWorkArea());
    return control.GetRouteWorkEntry() != nullptr;
  }
  void Stop() {
    if (PATH_ServiceTable.destroy != nullptr) PATH_ServiceTable.destroy();
    pdm = nullptr;
    TollControl_Destroy();
  }

  PATH_Ctrl control;
  uint8_t abort = 0;
  PDM_If* pdm = nullptr;
};

// A link of a committed route as the route reader gives it: the level it is placed on, its first
// link identifier and its start position.
struct RouteLinkPlace {
  uint16_t level = 0;
  uint32_t id = 0;
  GeoPoint at;
};

// The links of route 0 as committed, in route order; false when one of them cannot be read.
inline bool CommittedRouteLinks(std::vector<RouteLinkPlace>* out) {
  out->clear();
  PDM_RouteAccessor route;
  if (route.Attach(0) != 1) return false;
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    RouteLinkPlace l;
    uint8_t code[8];
    uint32_t position = 0;
    uint8_t id[6];
    if (route.GetLinkParcelPos(i, &l.level, code, &position) != 1 || route.GetLinkId(i, id) != 1 ||
        route.GetLinkPos(i, &l.at) != 1)
      return false;
    l.id = PATH_LinkRefFirst(id);
    out->push_back(l);
  }
  return true;
}
