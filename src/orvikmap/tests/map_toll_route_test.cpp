// Toll roads on the map through the real engines: a small map whose middle road is a toll
// expressway, routes searched by the route facade on its map data set and drawn by the map screen.
// The line is split where the toll flag changes, each run in its colour, the runs meeting at the
// road's ends; a route that begins on the toll road starts the highway mode at 1:50,000.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "navcontrol/nc_route_facade.h"
#include "support/own_facades.h"

namespace {

// The toll expressway b-c between ordinary roads. The expressway bit of its link records is what the
// route's links carry as their toll flag. The edge between two parcels of the map data (139.6875 E)
// crosses the toll road half-way, so that the routes leave a parcel eastward and westward there.
const char kTollMap[] = R"(
origin 139.6809 35.624
spacing 100
grid
a---b---c---d---e
end
road general name="West Street" : a b
road expressway toll name="Toll Way" : b c
road general name="East Street" : c d e
area land : 139.680,35.623 139.688,35.623 139.688,35.625 139.680,35.625 139.680,35.623
)";

constexpr COLORREF kNormalColour = 0x00FF80, kTollColour = 0xFFFF00;  // the sample's settings

class TollRouteOnAFixtureMap : public maptest::OwnFacadesFixture {
 protected:
  CMapScreen& StartOnTheTollMap() {
    std::string error;
    EXPECT_TRUE(MapText_Parse(kTollMap, &map_, &error)) << error;
    return StartOnMap(device_.Write("toll.map", kTollMap), false);
  }
  MapPoint Node(const char* name) const {
    const int i = map_.FindNode(name);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? MapPoint{} : map_.nodes[static_cast<size_t>(i)].pos;
  }
  // The point at share t of the way from node p to node q.
  APP_GeoPoint Between(const char* p, const char* q, double t) const {
    const MapPoint a = Node(p), b = Node(q);
    return APP_GeoPoint{static_cast<LONG>(std::lround(a.lon + (b.lon - a.lon) * t)),
                        static_cast<LONG>(std::lround(a.lat + (b.lat - a.lat) * t))};
  }
  MapText map_;
};

double Units(LONG lon, LONG lat, MapPoint p) { return std::hypot(double(lon) - p.lon, double(lat) - p.lat); }

TEST_F(TollRouteOnAFixtureMap, TheLineSplitsAtEveryTollChangeAndATollStartTurnsOnTheHighwayMode) {
  CMapScreen& s = StartOnTheTollMap();
  CAppContext& c = s.GetContext();
  const struct {
    const char* what;
    const char *fromP, *fromQ, *toP, *toQ;
    // The runs in order: toll or not, and the node where each but the last ends.
    std::vector<std::pair<bool, const char*>> runs;
  } cases[] = {
      {"through the toll road", "a", "b", "d", "e", {{false, "b"}, {true, "c"}, {false, nullptr}}},
      {"from the toll road", "b", "c", "d", "e", {{true, "c"}, {false, nullptr}}},
      {"without toll", "c", "d", "d", "e", {{false, nullptr}}},
      {"onto the toll road and off", "d", "e", "a", "b", {{false, "c"}, {true, "b"}, {false, nullptr}}},
  };
  const MapPoint b = Node("b"), cNode = Node("c");
  const LONG tollWest = std::min(b.lon, cNode.lon), tollEast = std::max(b.lon, cNode.lon);
  // About 2.5 m: how far a run's end may lie from the node where the toll flag changes.
  constexpr double kNear = 32;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    s.EndRoute(0);
    s.SetScale(12500);
    MAP_RouteRequest request;
    request.start = Between(k.fromP, k.fromQ, 0.5);
    request.destination = Between(k.toP, k.toQ, 0.5);
    request.destinationKind = 2;
    ASSERT_EQ(s.SearchRoute(request), 1) << "no route on the toll map";
    wintest::Pump();
    const COverlan* line = c.m_pRouteOverlay;
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetPathCount(), static_cast<int>(k.runs.size()));
    for (int i = 0; i < line->GetPathCount(); ++i) {
      SCOPED_TRACE(i);
      const CPathSpot* run = line->GetPathSpot(i);
      const bool toll = k.runs[static_cast<size_t>(i)].first;
      ASSERT_GE(run->GetCount(), 2);
      EXPECT_EQ(run->GetColor(), toll ? kTollColour : kNormalColour);
      EXPECT_EQ(run->GetWidth(), 3);
      // A toll run keeps to the toll road, an ordinary one to the roads beside it.
      for (int j = 0; j < run->GetCount(); ++j) {
        const LONG lon = run->GetLongitude(j);
        if (toll)
          EXPECT_TRUE(lon >= tollWest - kNear && lon <= tollEast + kNear) << "point " << j;
        else
          EXPECT_TRUE(lon <= tollWest + kNear || lon >= tollEast - kNear) << "point " << j;
      }
      const char* endsAt = k.runs[static_cast<size_t>(i)].second;
      if (!endsAt) continue;
      // The next run begins where this one ends, at the node where the toll flag changes.
      const int last = run->GetCount() - 1;
      const CPathSpot* next = line->GetPathSpot(i + 1);
      EXPECT_EQ(next->GetLongitude(0), run->GetLongitude(last));
      EXPECT_EQ(next->GetLatitude(0), run->GetLatitude(last));
      EXPECT_LT(Units(run->GetLongitude(last), run->GetLatitude(last), Node(endsAt)), kNear);
    }
    // The line runs from the start to the destination.
    const CPathSpot* first = line->GetPathSpot(0);
    const CPathSpot* end = line->GetPathSpot(line->GetPathCount() - 1);
    EXPECT_LT(Units(first->GetLongitude(0), first->GetLatitude(0),
                    {request.start.longitude, request.start.latitude}),
              kNear);
    EXPECT_LT(Units(end->GetLongitude(end->GetCount() - 1), end->GetLatitude(end->GetCount() - 1),
                    {request.destination.longitude, request.destination.latitude}),
              kNear);
    const bool startsOnToll = k.runs.front().first;
    EXPECT_EQ(c.m_bStartOnTollRoad, startsOnToll ? 1 : 0);
    EXPECT_EQ(s.GetInducement().m_bHighwayMode, startsOnToll ? 1 : 0);
    EXPECT_EQ(c.m_MapEngine.GetRealScale(), startsOnToll ? 50000 : 12500);
    // A route on the toll road has a toll (its fee, or -1 when none is known); one without has none.
    const bool anyToll = k.runs.size() > 1 || startsOnToll;
    if (anyToll)
      EXPECT_NE(NC_RouteFacade::GetRouteToll(0), 0);
    else
      EXPECT_EQ(NC_RouteFacade::GetRouteToll(0), 0);
    if (k.runs.size() == 3) {
      // The whole route in view, the car on the toll road.
      const LONG middle = (b.lon + cNode.lon) / 2;
      c.m_CarMark.SetPosition(middle, b.lat, 0);
      c.m_MapEngine.SetCenter(middle, b.lat);
      s.SetScale(25000);
      InvalidateRect(s.GetSafeHwnd(), nullptr, FALSE);
      UpdateWindow(s.GetSafeHwnd());
      wintest::Pump();
      EXPECT_TRUE(wintest::SaveArtefact(std::string("toll_route_") + k.fromP + k.toP));
    }
  }
}

}  // namespace
