// The match stages on synthetic route polylines and road caches, drawn in offsets from one base point
// (1 unit = 1/256 arc-second; matching distances are in tenths of units, headings counter-clockwise
// from north: east 270, west 90).
#include <type_traits>

#include "snaptor_fixture.h"

namespace {

static_assert(!std::is_copy_constructible_v<MatchingIO>);
static_assert(!std::is_copy_assignable_v<MatchingIO>);

const CellKey kCell{kCornerLon, kCornerLat};
constexpr int32_t kTwoWay = (3 << 5);
constexpr int32_t kOneWay = (4 << 5);

class SnaptorMatch : public SnaptorTest {
 protected:
  void Route(std::initializer_list<std::pair<int32_t, int32_t>> pts) {
    io_->clearRouteData();
    for (const auto& p : pts) io_->addRoutePoint(kBaseLon + p.first + 0.75, kBaseLat + p.second + 0.25);
    io_->setRouteData();
  }
  void Road(std::initializer_list<std::pair<int32_t, int32_t>> pts, int32_t attr) {
    Snaptor_AddRoad(kCell, Line(pts, attr));
  }
  int32_t At(int32_t dx, int32_t dy) { return Match(kBaseLon + dx, kBaseLat + dy); }
  int32_t OutX() const { return outLon_ - kBaseLon; }
  int32_t OutY() const { return outLat_ - kBaseLat; }
  // The heading estimate becomes `heading` from a first match on a long road of that heading far
  // away (the jump afterwards keeps the estimate).
  void PrimeHeadingEast() {
    Road({{-50000, -20000}, {-40000, -20000}}, 1 | kTwoWay);
    ASSERT_EQ(At(-45000, -20000), 2);
    ASSERT_EQ(Snaptor_HeadingEstimate(), 270);
  }
};

TEST_F(SnaptorMatch, NonPositivePositionsAnswerZeroAndWriteNothing) {
  Route({{0, 0}, {1000, 0}});
  for (auto [lon, lat] : {std::pair{0, kBaseLat}, std::pair{kBaseLon, 0}, std::pair{-5, kBaseLat},
                          std::pair{kBaseLon, -1}}) {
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
  Route({{1000, 0}, {0, 0}});
  EXPECT_EQ(At(500, 30), 1);
  EXPECT_EQ(OutX(), 500);
  EXPECT_EQ(OutY(), 0);
  EXPECT_EQ(outHeading_, 90);
  EXPECT_EQ(Snaptor_LastKind(), 1);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
}

TEST_F(SnaptorMatch, FirstCallWithoutAMatchGivesHeadingZero) {
  EXPECT_EQ(At(500, 30), 0);
  EXPECT_EQ(OutX(), 500);
  EXPECT_EQ(OutY(), 30);
  EXPECT_EQ(outHeading_, 0);
}

TEST_F(SnaptorMatch, DistanceLimitPerStage) {
  struct Case {
    const char* what;
    bool onRoute;
    int32_t offset;  // units from the shape
    int32_t result;
  } cases[] = {
      {"route 19", true, 199, 1},
      // Stage 1 starts from a best distance of 20 and wants less: exactly 20 is refused there.
      {"route 20", true, 200, 0},
      {"road 20", false, 209, 2},  // 20.9 truncates to 20, accepted against 30
      {"road 21", false, 210, 0},
  };
  for (const Case& c : cases) {
    io_.reset();
    io_ = std::make_unique<MatchingIO>();
    if (c.onRoute) Route({{0, 0}, {2000, 0}});
    else Road({{0, 0}, {2000, 0}}, 6 | kTwoWay);
    EXPECT_EQ(At(1000, c.offset), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(OutY(), 0) << c.what;
    }
  }
}

TEST_F(SnaptorMatch, HeadingTolerance) {
  struct Case {
    const char* what;
    int32_t dx, dy;  // direction of the tested road
    int32_t attr;
    int32_t result;
  } cases[] = {
      {"30 degrees off passes", 1700, 1000, 6 | kOneWay, 2},   // heading 300
      {"31 degrees off fails", 1650, 1000, 6 | kOneWay, 0},    // heading 301
      {"-30 passes", 1700, -1000, 6 | kOneWay, 2},             // heading 240
      {"reverse of a two-way road", -2000, 0, 6 | kTwoWay, 2},  // heading 90
      {"reverse of a one-way road", -2000, 0, 6 | kOneWay, 0},
      {"reverse, direction code 1", -2000, 0, 6 | (1 << 5), 2},
      {"reverse, direction code 0", -2000, 0, 6, 0},
  };
  for (const Case& c : cases) {
    io_.reset();
    io_ = std::make_unique<MatchingIO>();
    PrimeHeadingEast();
    Road({{0, 0}, {c.dx, c.dy}}, c.attr);
    EXPECT_EQ(At(c.dx / 2, c.dy / 2 + 50), c.result) << c.what;
  }
  // The route (stage 1) never takes the reverse.
  io_.reset();
  io_ = std::make_unique<MatchingIO>();
  PrimeHeadingEast();
  Route({{2000, 0}, {0, 0}});
  EXPECT_EQ(At(1000, 50), 0);
  Route({{0, 0}, {2000, 0}});
  EXPECT_EQ(At(1000, 50), 1);
}

TEST_F(SnaptorMatch, ZeroLengthSegmentsNeverMatch) {
  Road({{100, 100}, {100, 100}}, 6 | kTwoWay);
  EXPECT_EQ(At(100, 100), 0);
  Road({{0, 0}, {0, 0}, {0, 1000}}, 6 | kTwoWay);
  EXPECT_EQ(At(0, 0), 2);  // only through the second segment
  EXPECT_EQ(OutY(), 0);
}

TEST_F(SnaptorMatch, OutsideBothSegmentsTheMidpointPassMatches) {
  // Outside the corner of a right-angled bend: beyond the end of one segment and before the start of
  // the next, yet close to the chord of their midpoints.
  Route({{0, 0}, {200, 0}, {200, 200}});
  EXPECT_EQ(At(210, -10), 1);
  EXPECT_EQ(Snaptor_LastKind(), 2);
  // The second pass starts from the chord's projection (150, 50) and moves to (150, 0).
  EXPECT_EQ(OutX(), 150);
  EXPECT_EQ(OutY(), 0);
}

TEST_F(SnaptorMatch, OnePointRoutesMatchTheirEndPointOnly) {
  Route({{0, 0}});
  EXPECT_EQ(At(150, 0), 1);
  EXPECT_EQ(Snaptor_LastKind(), 3);
  EXPECT_EQ(OutX(), 0);
  EXPECT_EQ(OutY(), 0);
  io_.reset();
  io_ = std::make_unique<MatchingIO>();
  Route({{0, 0}});
  EXPECT_EQ(At(0, 210), 0);  // 21 from the point
}

TEST_F(SnaptorMatch, MatchesOutsideTheCommitRangeAreNotCommitted) {
  // A north-south route one unit east of 154 degrees east: matched, but not committed.
  constexpr int32_t kEast154 = 141926400;
  io_->clearRouteData();
  io_->addRoutePoint(kEast154 + 1, kBaseLat - 1000);
  io_->addRoutePoint(kEast154 + 1, kBaseLat + 1000);
  io_->setRouteData();
  EXPECT_EQ(Match(kEast154 + 51, kBaseLat), 1);
  EXPECT_EQ(outLon_, kEast154 + 51);
  EXPECT_EQ(outLat_, kBaseLat);
  EXPECT_EQ(Snaptor_LastKind(), 0);
  // On 154 degrees itself it is committed.
  io_->clearRouteData();
  io_->addRoutePoint(kEast154, kBaseLat - 1000);
  io_->addRoutePoint(kEast154, kBaseLat + 1000);
  io_->setRouteData();
  EXPECT_EQ(Match(kEast154 + 50, kBaseLat), 1);
  EXPECT_EQ(outLon_, kEast154);
  EXPECT_EQ(Snaptor_LastKind(), 1);
}

TEST_F(SnaptorMatch, RoadPrecedenceLastPolylineThenSameClassThenAny) {
  Road({{0, 0}, {2000, 0}}, 5 | kTwoWay);     // R1, class 5
  Road({{0, 60}, {2000, 60}}, 6 | kTwoWay);   // R2, class 6, right beside R1
  Road({{0, 650}, {2000, 650}}, 5 | kTwoWay);   // R3, class 5
  Road({{0, 520}, {2000, 520}}, 6 | kTwoWay);   // R4, class 6, closer to the third fix
  Road({{0, 910}, {2000, 910}}, 6 | kTwoWay);   // R5, class 6
  EXPECT_EQ(At(1000, -50), 2);  // nothing remembered: the nearest, R1
  EXPECT_EQ(Snaptor_LastKind(), 7);
  EXPECT_EQ(OutY(), 0);
  EXPECT_EQ(At(1000, 40), 2);  // R2 is nearer, but the last road is kept
  EXPECT_EQ(Snaptor_LastKind(), 4);
  EXPECT_EQ(OutY(), 0);
  EXPECT_EQ(At(1000, 500), 2);  // R4 is nearer, but R3 has the class of the last match
  EXPECT_EQ(Snaptor_LastKind(), 6);
  EXPECT_EQ(OutY(), 650);
  EXPECT_EQ(At(1000, 900), 2);  // no class-5 road near: any road
  EXPECT_EQ(Snaptor_LastKind(), 7);
  EXPECT_EQ(OutY(), 910);
}

TEST_F(SnaptorMatch, HeadingEstimateFollowsTheMoves) {
  // No roads: the estimate comes from the positions alone.
  At(0, 0);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 0);
  At(-200, 0);  // moves of 20 to the west
  EXPECT_EQ(Snaptor_HeadingEstimate(), 0);
  At(-400, 0);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  EXPECT_EQ(outHeading_, 90);
  At(-450, 0);  // a move of 5 keeps it
  EXPECT_EQ(outHeading_, 90);
  At(-400, -30);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  At(-400, -20000);  // a jump of 2,000 clears the history, not the estimate
  EXPECT_EQ(outHeading_, 90);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 90);
  // Three more moves to the south recompute it; the first restarts the history.
  At(-400, -20200);
  At(-400, -20400);
  EXPECT_NE(Snaptor_HeadingEstimate(), 180);
  At(-400, -20600);
  EXPECT_EQ(Snaptor_HeadingEstimate(), 180);
  EXPECT_EQ(outHeading_, 180);
}

TEST_F(SnaptorMatch, ClearRouteDataForgetsOnlyRouteMatches) {
  Route({{0, 0}, {2000, 0}});
  ASSERT_EQ(At(1000, 30), 1);
  io_->clearRouteData();
  EXPECT_EQ(Snaptor_LastKind(), 0);
  EXPECT_EQ(At(1000, 30), 0);  // the route is gone and nothing is remembered of it
  // A road match survives a route change.
  Road({{0, 0}, {2000, 0}}, 6 | kTwoWay);
  ASSERT_EQ(At(1000, 30), 2);
  ASSERT_EQ(Snaptor_LastKind(), 7);
  io_->clearRouteData();
  EXPECT_EQ(Snaptor_LastKind(), 7);
  EXPECT_EQ(At(1000, 40), 2);
  EXPECT_EQ(Snaptor_LastKind(), 4);
}

TEST_F(SnaptorMatch, RoutesCanBeReplacedAndClearedRepeatedly) {
  Route({{0, 0}, {2000, 0}});
  ASSERT_EQ(At(1000, 30), 1);
  io_->clearRouteData();
  io_->clearRouteData();
  Route({{0, 5000}, {2000, 5000}});
  EXPECT_EQ(At(1000, 5030), 1);
  EXPECT_EQ(OutY(), 5000);
  io_->setRouteData();  // handing the same polyline over again keeps one route
  EXPECT_EQ(At(1000, 5030), 1);
  EXPECT_EQ(At(1000, 30), 0);  // the old route is gone
}

TEST_F(SnaptorMatch, RememberedRoadOutlivesItsCell) {
  Road({{0, 0}, {2000, 0}}, 6 | kTwoWay);
  ASSERT_EQ(At(1000, 30), 2);
  io_->SetMatchingFolder(u"\\ROAD");  // empties the cache; the remembered road stays usable
  EXPECT_TRUE(Snaptor_LoadedCells().empty());
  EXPECT_EQ(At(1000, 40), 2);
  EXPECT_EQ(Snaptor_LastKind(), 4);
}

}  // namespace
