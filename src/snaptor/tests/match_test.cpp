// The match stages over small maps drawn in the tests: the roads are written into road files by the
// road file writer and read back into the road cache by the engine's own cell reader; routes are
// handed over through their nodes. Fixes are given from a node of the map in map units (1/256
// arc-second; matching distances are in tenths of units, headings counter-clockwise from north:
// east 270, west 90).
#include <cmath>
#include <limits>
#include <type_traits>

#include "maptext/maptext.h"
#include "snaptor_fixture.h"
#include "wincompat/testing/alloc_failure.h"

namespace {

static_assert(!std::is_copy_constructible_v<MatchingIO>);
static_assert(!std::is_copy_assignable_v<MatchingIO>);

// The maps lie inside the test cell: their origin is 2,000 units north-east of its corner.
const std::string kOrigin = "origin 139.50217 35.59592\n";

// One road from a to b, 90 m east (917 units).
const std::string kOneRoad = kOrigin + R"(
spacing 10
grid
  a---------b
end
road general name="ab" : a b
)";

// A fix: a node of the map and an offset from where the road files hold it (or, for a node on no
// loaded road, from where the map draws it).
struct Fix {
  const char* node;
  int32_t dLon = 0, dLat = 0;
};

class SnaptorMatch : public SnaptorTest {
 protected:
  void UseMap(const std::string& text) {
    std::string error;
    map_ = MapText();
    loaded_.clear();
    ASSERT_TRUE(MapText_Parse(text, &map_, &error)) << error;
  }
  // The map's roads into the road cache, through the road files, as the loader thread fills it
  // around the car.
  void LoadRoads() {
    std::string error;
    ASSERT_TRUE(WritePrmFolder(map_, root_.HostPath("ROAD"), nullptr, &error)) << error;
    MapPoint sw, ne;
    map_.Bounds(&sw, &ne);
    int32_t west = 0, south = 0, east = 0, north = 0;
    PrmCellOf(sw, &west, &south);
    PrmCellOf(ne, &east, &north);
    for (int32_t lat = south; lat <= north; lat += kCellHeight)
      for (int32_t lon = west; lon <= east; lon += kCellWidth) {
        std::vector<MatchPolyline> lines;
        if (Snaptor_LoadCell(u"\\ROAD", kCellLevel, lon, lat, &lines) != 0) continue;
        for (const MatchPolyline& l : lines) {
          Snaptor_AddRoad(CellKey{lon, lat}, l);
          loaded_.push_back(l);
        }
      }
    ASSERT_FALSE(loaded_.empty());
  }
  // Blocks written by hand with the block writer, for what a map text cannot say; loaded likewise.
  void LoadBlocks(RoadFolder& folder) {
    folder.Write(root_);
    std::vector<MatchPolyline> lines;
    ASSERT_EQ(Snaptor_LoadCell(u"\\ROAD", kCellLevel, kCornerLon, kCornerLat, &lines), 0);
    for (const MatchPolyline& l : lines) {
      Snaptor_AddRoad(CellKey{kCornerLon, kCornerLat}, l);
      loaded_.push_back(l);
    }
  }
  // A fresh engine: its first call has no heading and its cache is empty.
  void Restart() {
    io_.reset();
    io_ = std::make_unique<MatchingIO>();
    loaded_.clear();
  }

  MapPoint Drawn(const std::string& node) const {
    const int n = map_.FindNode(node);
    EXPECT_GE(n, 0) << node;
    return n >= 0 ? map_.nodes[n].pos : MapPoint{};
  }
  // Where the road files hold a node: the nearest point of a loaded road, as the writer's cell units
  // round it.
  MapPoint Where(const std::string& node) const {
    const MapPoint drawn = Drawn(node);
    MapPoint best = drawn;
    int64_t bestD = 20 * 20;
    for (const MatchPolyline& l : loaded_)
      for (int i = 0; i < l.count(); ++i) {
        const int64_t dx = l.x[i] - drawn.lon, dy = l.y[i] - drawn.lat;
        if (dx * dx + dy * dy < bestD) {
          bestD = dx * dx + dy * dy;
          best = MapPoint{l.x[i], l.y[i]};
        }
      }
    return best;
  }
  MapPoint At(const Fix& f) const {
    const MapPoint p = Where(f.node);
    return MapPoint{p.lon + f.dLon, p.lat + f.dLat};
  }
  int32_t MatchAt(const Fix& f) {
    const MapPoint p = At(f);
    return Match(p.lon, p.lat);
  }
  // A route through the nodes, handed over with fractions of a unit that the engine drops.
  void Route(std::initializer_list<const char*> nodes) {
    io_->clearRouteData();
    for (const char* n : nodes) {
      const MapPoint p = Drawn(n);
      io_->addRoutePoint(p.lon + 0.75, p.lat + 0.25);
    }
    io_->setRouteData();
  }
  // Whether the last output lies on the named road of the map (within the writer's rounding).
  bool OutputOnRoad(const std::string& name) const {
    for (const MapRoad& r : map_.roads) {
      if (r.name != name) continue;
      for (size_t i = 0; i + 1 < r.shape.size(); ++i) {
        const double ax = r.shape[i].pos.lon, ay = r.shape[i].pos.lat;
        const double bx = r.shape[i + 1].pos.lon - ax, by = r.shape[i + 1].pos.lat - ay;
        const double px = outLon_ - ax, py = outLat_ - ay;
        const double t = std::fmax(0.0, std::fmin(1.0, (px * bx + py * by) / (bx * bx + by * by)));
        if (std::hypot(px - t * bx, py - t * by) <= 8.0) return true;
      }
    }
    return false;
  }
  // Three moves of (dLon, dLat) far south of every road make that direction the heading estimate.
  void PrimeHeading(int32_t dLon, int32_t dLat, int32_t expected) {
    const MapPoint start = At(Fix{"a", 0, -20000});
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Match(start.lon + k * dLon, start.lat + k * dLat), 0);
    ASSERT_EQ(Snaptor_HeadingEstimate(), expected);
  }

  MapText map_;
  std::vector<MatchPolyline> loaded_;
};

TEST_F(SnaptorMatch, NonPositivePositionsAnswerZeroAndWriteNothing) {
  UseMap(kOneRoad);
  Route({"a", "b"});
  const MapPoint a = Drawn("a");
  for (auto [lon, lat] :
       {std::pair{0, a.lat}, std::pair{a.lon, 0}, std::pair{-5, a.lat}, std::pair{a.lon, -1}}) {
    outLon_ = outLat_ = outHeading_ = 777;
    EXPECT_EQ(Match(lon, lat), 0);
    EXPECT_EQ(outLon_, 777);
    EXPECT_EQ(outLat_, 777);
    EXPECT_EQ(outHeading_, 777);
  }
  EXPECT_EQ(Snaptor_HeadingEstimate(), -1);
}

TEST_F(SnaptorMatch, FirstCallHasNoHeadingTest) {
  // A west-going route: any heading would do on the first call.
  UseMap(kOneRoad);
  Route({"b", "a"});
  EXPECT_EQ(MatchAt({"a", 300, 30}), 1);
  EXPECT_EQ(outLon_, Drawn("a").lon + 300);
  EXPECT_EQ(outLat_, Drawn("a").lat);
  EXPECT_EQ(outHeading_, 90);
  EXPECT_EQ(Snaptor_LastKind(), kMatchRouteSegment);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
}

TEST_F(SnaptorMatch, FirstCallWithoutAMatchGivesHeadingZero) {
  UseMap(kOneRoad);
  EXPECT_EQ(MatchAt({"a", 300, 30}), 0);
  EXPECT_EQ(outLon_, Drawn("a").lon + 300);
  EXPECT_EQ(outLat_, Drawn("a").lat + 30);
  EXPECT_EQ(outHeading_, 0);
}

TEST_F(SnaptorMatch, DistanceLimitPerStage) {
  struct Case {
    const char* what;
    bool onRoute;  // the road is the route; otherwise it is in the road cache
    Fix fix;
    int32_t result;
  } cases[] = {
      {"route 19", true, {"a", 300, 199}, 1},
      // Stage 1 starts from a best distance of 20 and wants less: exactly 20 is refused there.
      {"route 20", true, {"a", 300, 200}, 0},
      {"road 20", false, {"a", 300, 209}, 2},  // 20.9 truncates to 20, accepted against 30
      {"road 21", false, {"a", 300, 210}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    UseMap(kOneRoad);
    if (c.onRoute)
      Route({"a", "b"});
    else
      LoadRoads();
    EXPECT_EQ(MatchAt(c.fix), c.result);
    if (c.result) {
      EXPECT_EQ(outLat_, Where("a").lat);
      EXPECT_TRUE(OutputOnRoad("ab"));
    }
  }
}

TEST_F(SnaptorMatch, HeadingTolerance) {
  // Three roads far enough apart that a fix by one sees no other; the heading estimate is made by
  // moves far south of them.
  const std::string map = kOrigin + R"(
spacing 10
grid
  e---------f




  c---------d




  a---------b
end
road general oneway name="east, one-way" : a b
road general name="west, two-way" : d c
road general oneway name="west, one-way" : f e
)";
  struct Case {
    const char* what;
    int32_t moveLon, moveLat, heading;  // the moves that make the estimate, and the estimate
    Fix fix;
    const char* road;
    int32_t result;
  } cases[] = {
      {"30 degrees off passes", 1700, 1000, 300, {"a", 300, 50}, "east, one-way", 2},
      {"31 degrees off fails", 1650, 1000, 301, {"a", 300, 50}, "east, one-way", 0},
      {"-30 passes", 1700, -1000, 240, {"a", 300, 50}, "east, one-way", 2},
      {"reverse of a two-way road", 1000, 0, 270, {"c", 300, 50}, "west, two-way", 2},
      {"reverse of a one-way road", 1000, 0, 270, {"e", 300, 50}, "west, one-way", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    UseMap(map);
    LoadRoads();
    PrimeHeading(c.moveLon, c.moveLat, c.heading);
    EXPECT_EQ(MatchAt(c.fix), c.result);
    if (c.result) {
      EXPECT_TRUE(OutputOnRoad(c.road));
    }
  }

  // The reverse also passes for direction codes 1 and 2, not for 0: codes the map text does not
  // write, so the west-going road is a block written by hand.
  struct CodeCase {
    uint8_t code;
    int32_t result;
  } codes[] = {{1, 2}, {2, 2}, {0, 0}};
  for (const CodeCase& c : codes) {
    SCOPED_TRACE(c.code);
    Restart();
    UseMap(kOneRoad);
    RoadFolder f;
    f.Put(kCornerLon, kCornerLat, {{PrmAttribute(kPrmClassGeneral, c.code), {{600, 427}, {300, 427}}}});
    LoadBlocks(f);
    PrimeHeading(1000, 0, 270);
    const MapPoint west = {loaded_[0].x.back(), loaded_[0].y.back()};
    EXPECT_EQ(Match(west.lon + 1000, west.lat + 50), c.result);
  }

  // The route (stage 1) never takes the reverse.
  Restart();
  UseMap(kOneRoad);
  PrimeHeading(1000, 0, 270);
  Route({"b", "a"});
  EXPECT_EQ(MatchAt({"a", 300, 50}), 0);
  Route({"a", "b"});
  EXPECT_EQ(MatchAt({"a", 300, 50}), 1);
}

TEST_F(SnaptorMatch, ZeroLengthSegmentsNeverMatch) {
  // Shapes with a repeated point: blocks written by hand (a map's roads never repeat a point).
  UseMap(kOneRoad);
  RoadFolder f;
  f.Put(kCornerLon, kCornerLat,
        {{PrmAttribute(kPrmClassGeneral, kPrmDirBoth), {{300, 400}, {300, 400}}},
         {PrmAttribute(kPrmClassGeneral, kPrmDirBoth), {{100, 100}, {100, 100}, {100, 300}}}});
  LoadBlocks(f);
  ASSERT_EQ(loaded_.size(), 2u);
  EXPECT_EQ(Match(loaded_[0].x[0], loaded_[0].y[0]), 0);
  EXPECT_EQ(Match(loaded_[1].x[0], loaded_[1].y[0]), 2);  // only through the second segment
  EXPECT_EQ(outLat_, loaded_[1].y[0]);
}

TEST_F(SnaptorMatch, OutsideBothSegmentsTheMidpointPassMatches) {
  // Outside the corner of a right-angled bend of two arms of about 205 units: beyond the end of one
  // segment and before the start of the next, yet close to the chord of their midpoints.
  UseMap(kOrigin + R"(
spacing 5
grid
      c
      |
      |
      |
      |
  a---b
end
road general name="bend" : a b c
)");
  Route({"a", "b", "c"});
  EXPECT_EQ(MatchAt({"b", 10, -10}), 1);
  EXPECT_EQ(Snaptor_LastKind(), kMatchRouteMidpoints);
  // The second pass starts from the chord's projection and moves onto the first segment, between its
  // middle and the corner.
  EXPECT_EQ(outLat_, Drawn("a").lat);
  EXPECT_GT(outLon_, (Drawn("a").lon + Drawn("b").lon) / 2);
  EXPECT_LT(outLon_, Drawn("b").lon);
}

TEST_F(SnaptorMatch, OnePointRoutesMatchTheirEndPointOnly) {
  UseMap(kOneRoad);
  Route({"a"});
  EXPECT_EQ(MatchAt({"a", 150, 0}), 1);
  EXPECT_EQ(Snaptor_LastKind(), kMatchRouteEnd);
  EXPECT_EQ(outLon_, Drawn("a").lon);
  EXPECT_EQ(outLat_, Drawn("a").lat);
  Restart();
  UseMap(kOneRoad);
  Route({"a"});
  EXPECT_EQ(MatchAt({"a", 0, 210}), 0);  // 21 from the point
}

TEST_F(SnaptorMatch, MatchesOutsideTheCommitRangeAreNotCommitted) {
  // A north-south route one unit east of 154 degrees east: matched, but not committed.
  constexpr int32_t kEast154 = 141926400;
  const std::string northSouth = R"(
spacing 10
grid
  b
  |
  a
end
road general : a b
)";
  UseMap("origin 154.0000011 35.59592\n" + northSouth);
  ASSERT_EQ(Drawn("a").lon, kEast154 + 1);
  Route({"a", "b"});
  EXPECT_EQ(MatchAt({"a", 50, 80}), 1);
  EXPECT_EQ(outLon_, kEast154 + 51);
  EXPECT_EQ(outLat_, Drawn("a").lat + 80);
  EXPECT_EQ(Snaptor_LastKind(), kMatchNone);
  // On 154 degrees itself it is committed.
  UseMap("origin 154 35.59592\n" + northSouth);
  Route({"a", "b"});
  EXPECT_EQ(MatchAt({"a", 50, 80}), 1);
  EXPECT_EQ(outLon_, kEast154);
  EXPECT_EQ(Snaptor_LastKind(), kMatchRouteSegment);
}

TEST_F(SnaptorMatch, RoadPrecedenceLastPolylineThenSameClassThenAny) {
  // Five parallel roads 6 m (about 50 units) a grid line apart; R1 and R3 are prefectural roads.
  UseMap(kOrigin + R"(
spacing 6
grid
  i-------j




  g-------h


  e-------f








  c-------d
  a-------b
end
road prefectural name="R1" : a b
road general name="R2" : c d
road prefectural name="R3" : g h
road general name="R4" : e f
road general name="R5" : i j
)");
  LoadRoads();
  struct Step {
    const char* what;
    Fix fix;
    const char* road;
    int32_t kind;
  } steps[] = {
      {"nothing remembered: the nearest", {"a", 300, -50}, "R1", kMatchAnyRoad},
      {"R2 is nearer, but the last road is kept", {"a", 300, 40}, "R1", kMatchLastRoad},
      {"R4 is nearer, but R3 has the class of the last match", {"e", 300, 3}, "R3", kMatchSameClassRoad},
      {"no prefectural road near: any road", {"i", 300, -10}, "R5", kMatchAnyRoad},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(MatchAt(s.fix), 2);
    EXPECT_EQ(Snaptor_LastKind(), s.kind);
    EXPECT_TRUE(OutputOnRoad(s.road));
  }
}

TEST_F(SnaptorMatch, HeadingEstimateFollowsTheMoves) {
  // No roads: the estimate comes from the positions alone.
  UseMap(kOneRoad);
  auto at = [this](int32_t dLon, int32_t dLat) { MatchAt({"a", dLon, dLat}); };
  at(0, 0);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 0);
  at(-200, 0);  // moves of 20 to the west
  EXPECT_EQ(Snaptor_HeadingEstimate(), 0);
  at(-400, 0);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  EXPECT_EQ(outHeading_, 90);
  at(-450, 0);  // a move of 5 keeps it
  EXPECT_EQ(outHeading_, 90);
  at(-400, -30);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  at(-400, -20000);  // a jump of 2,000 clears the history, not the estimate
  EXPECT_EQ(outHeading_, 90);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  // Three more moves to the south recompute it; the first restarts the history.
  at(-400, -20200);
  at(-400, -20400);
  EXPECT_NE(Snaptor_HeadingEstimate(), 180);
  at(-400, -20600);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 180);
  EXPECT_EQ(outHeading_, 180);
}

TEST_F(SnaptorMatch, ClearRouteDataForgetsOnlyRouteMatches) {
  UseMap(kOneRoad);
  Route({"a", "b"});
  ASSERT_EQ(MatchAt({"a", 300, 30}), 1);
  io_->clearRouteData();
  EXPECT_EQ(Snaptor_LastKind(), kMatchNone);
  EXPECT_EQ(MatchAt({"a", 300, 30}), 0);  // the route is gone and nothing is remembered of it
  // A road match survives a route change.
  LoadRoads();
  ASSERT_EQ(MatchAt({"a", 300, 30}), 2);
  ASSERT_EQ(Snaptor_LastKind(), kMatchAnyRoad);
  io_->clearRouteData();
  EXPECT_EQ(Snaptor_LastKind(), kMatchAnyRoad);
  EXPECT_EQ(MatchAt({"a", 300, 40}), 2);
  EXPECT_EQ(Snaptor_LastKind(), kMatchLastRoad);
}

TEST_F(SnaptorMatch, RoutesCanBeReplacedAndClearedRepeatedly) {
  UseMap(kOrigin + R"(
spacing 10
grid
  c---------d



  a---------b
end
road general name="ab" : a b
road general name="cd" : c d
)");
  Route({"a", "b"});
  ASSERT_EQ(MatchAt({"a", 300, 30}), 1);
  io_->clearRouteData();
  io_->clearRouteData();
  Route({"c", "d"});
  EXPECT_EQ(MatchAt({"c", 300, 30}), 1);
  EXPECT_EQ(outLat_, Drawn("c").lat);
  io_->setRouteData();  // handing the same polyline over again keeps one route
  EXPECT_EQ(MatchAt({"c", 300, 30}), 1);
  EXPECT_EQ(MatchAt({"a", 300, 30}), 0);  // the old route is gone
}

TEST_F(SnaptorMatch, RememberedRoadOutlivesItsCell) {
  UseMap(kOneRoad);
  LoadRoads();
  ASSERT_EQ(MatchAt({"a", 300, 30}), 2);
  io_->SetMatchingFolder(u"\\ROAD");  // empties the cache; the remembered road stays usable
  EXPECT_TRUE(Snaptor_LoadedCells().empty());
  EXPECT_EQ(MatchAt({"a", 300, 40}), 2);
  EXPECT_EQ(Snaptor_LastKind(), kMatchLastRoad);
}

TEST_F(SnaptorMatch, RouteSegmentsLongerThan32BitProductsAllow) {
  // Route segments of 9 km: 92,000 units east, 75,000 north. Products of their coordinate
  // differences need more than 32 bits beyond about 46,340 units.
  UseMap(kOrigin + R"(
spacing 1000
grid
  c
  |
  |
  |
  |
  |
  |
  |
  |
  a---------b
end
road general name="east" : a b
road general name="north" : a c
)");
  const MapPoint a = Drawn("a"), b = Drawn("b"), c = Drawn("c");
  ASSERT_GT(b.lon - a.lon, 46341);
  ASSERT_GT(c.lat - a.lat, 46341);
  struct Case {
    const char* what;
    const char* to;
    Fix fix;  // three quarters along, a little off
    const char* road;
  } cases[] = {
      {"east", "b", {"a", (b.lon - a.lon) * 3 / 4, 30}, "east"},
      {"north", "c", {"a", -30, (c.lat - a.lat) * 3 / 4}, "north"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Restart();
    Route({"a", k.to});
    EXPECT_EQ(MatchAt(k.fix), 1);
    EXPECT_EQ(Snaptor_LastKind(), kMatchRouteSegment);
    EXPECT_TRUE(OutputOnRoad(k.road));
  }
}

TEST_F(SnaptorMatch, RoutePointsOutsideTheCoordinatesAreMadeCoordinates) {
  // A route point that is not a number counts as 0, one beyond 32 bits as the nearest 32-bit value;
  // the route then runs from there and is matched where it passes the map.
  UseMap(kOneRoad);
  const MapPoint a = Drawn("a");
  const double aLat = a.lat;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double fromLon, fromLat;  // the route runs from here to a
    MapPoint fix;
    int32_t outLat;
  } cases[] = {
      // From (0, 0) to a: a fix on that line just short of a (a ten-thousandth of the way back).
      {"not a number is 0", nan, nan, {a.lon - a.lon / 10000, a.lat - a.lat / 10000}, a.lat - a.lat / 10000},
      {"beyond 32 bits east", 1e12, aLat, {a.lon + 1000, a.lat + 30}, a.lat},
      {"infinity east", inf, aLat, {a.lon + 1000, a.lat + 30}, a.lat},
      {"beyond 32 bits west", -1e12, aLat, {a.lon - 1000, a.lat + 30}, a.lat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    io_->clearRouteData();
    io_->addRoutePoint(c.fromLon, c.fromLat);
    io_->addRoutePoint(a.lon, a.lat);
    io_->setRouteData();
    EXPECT_EQ(Match(c.fix.lon, c.fix.lat), 1);
    EXPECT_NEAR(outLat_, c.outLat, 1);
  }
  // From one corner of the coordinates to the other: the widest segment there can be (its products
  // exceed even 64 bits) still matches on its line. The point lies north of the committed range.
  Restart();
  io_->clearRouteData();
  io_->addRoutePoint(-1e12, -1e12);
  io_->addRoutePoint(1e12, 1e12);
  io_->setRouteData();
  EXPECT_EQ(Match(100000000, 100000000), 1);
}

// Memory running out anywhere in an exported call lets no exception out: the call answers as for no
// match, no route or no folder, and the engine works again once memory is back.
TEST_F(SnaptorMatch, AnAllocationFailureAnswersTheCallsFailure) {
  EXPECT_GE(TestAlloc_EveryFailure([] { MatchingIO other; }, [](bool) {}), 1);
  const std::string bend = kOrigin + R"(
spacing 5
grid
      c
      |
      |
      |
      |
  a---b
end
road general name="ab" : a b
road general name="bc" : b c
)";
  // Each run on a fresh engine, so that no heading estimate is carried from one run to the next.
  auto fresh = [&](bool withRoute) {
    Restart();
    UseMap(bend);
    LoadRoads();
    if (withRoute) Route({"a", "b", "c"});
  };
  const Fix bendFix{"b", 10, -10}, roadFix{"a", 100, 40};

  // A route that could not be handed over whole is no route: the fix beyond the roads' ends then
  // matches nothing.
  int32_t result = 0;
  fresh(false);
  EXPECT_GE(TestAlloc_EveryFailure(
                [&] {
                  Route({"a", "b", "c"});
                  result = MatchAt(bendFix);
                },
                [&](bool failed) {
                  if (result == 1) {
                    EXPECT_EQ(Snaptor_LastKind(), kMatchRouteMidpoints);
                    EXPECT_TRUE(OutputOnRoad("ab"));
                  } else {
                    EXPECT_TRUE(failed);
                    EXPECT_EQ(result, 0);
                  }
                  fresh(false);
                }),
            3);

  // Matching on the route through its midpoints, and on the roads: a failure is no match, and the
  // fix itself is answered.
  struct Case {
    const char* what;
    bool route;
    Fix fix;
    int32_t result;
  } cases[] = {{"route midpoints", true, bendFix, 1}, {"roads", false, roadFix, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(c.route);
    EXPECT_GE(TestAlloc_EveryFailure([&] { result = MatchAt(c.fix); },
                                     [&](bool failed) {
                                       if (failed) {
                                         EXPECT_TRUE(result == 0 || result == c.result) << result;
                                       } else {
                                         EXPECT_EQ(result, c.result);
                                       }
                                       if (result == 0) {
                                         EXPECT_EQ(outLon_, At(c.fix).lon);
                                         EXPECT_EQ(outLat_, At(c.fix).lat);
                                       }
                                       fresh(c.route);
                                     }),
              1);
  }

  // The folder: one that could not be kept is none.
  const char16_t folder[] = u"\\My Flash Disk\\ROAD";
  EXPECT_GE(TestAlloc_EveryFailure([&] { io_->SetMatchingFolder(folder); },
                                   [&](bool failed) {
                                     if (failed) {
                                       EXPECT_EQ(io_->GetMatchingFolder(), nullptr);
                                     } else {
                                       EXPECT_EQ(std::u16string(io_->GetMatchingFolder()), folder);
                                     }
                                   }),
            1);

  // The loader's pass: a cell goes into the cache whole or not at all, and the next pass loads it.
  fresh(false);
  ASSERT_EQ(MatchAt(roadFix), 2);
  io_->SetMatchingFolder(u"\\ROAD");
  EXPECT_GE(TestAlloc_EveryFailure([&] { Snaptor_RunLoaderPass(io_.get()); },
                                   [&](bool) {
                                     Snaptor_RunLoaderPass(io_.get());
                                     EXPECT_EQ(Snaptor_LoadedCells().size(), 1u);
                                     EXPECT_EQ(MatchAt(roadFix), 2);
                                     io_->SetMatchingFolder(u"\\ROAD");  // empty again
                                   }),
            1);
}

}  // namespace
