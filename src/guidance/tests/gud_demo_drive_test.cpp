// The demo drive's position generator on a small map: the ring and its fills, the positions along
// the route's links (a reversed one included), the step rules and the route end, and the start's
// failures.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "guidance/gud_demo_drive.h"
#include "guidance/gud_link.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidedata/gdm_impl.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_position.h"

namespace {

// 600 m of expressway from a to d (200 m a link), then general roads on to f; the road d-e-f is stored from f,
// so the route drives it against its stored order.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 100
grid
a-b-c-d-e-f
end
road expressway : a b c d
road general : f e d
)";

constexpr uint32_t kSmallRing = 100 * GUD_DEMO_RECORD_BYTES;

// The data manager implementation with the next guide point's distance set by the test.
class NextPointOwner : public GDM_Impl {
 public:
  int32_t GetNextPointDistance() override { return distance; }
  int32_t distance = -1;
};

class DemoDriveTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
  }
  std::unique_ptr<GUD_DM_FakeLocBuffer> Generator(uint32_t ringBytes = kSmallRing) {
    return std::make_unique<GUD_DM_FakeLocBuffer>(&owner, ringBytes);
  }
  // Positions until the drive ends, refilling when asked as the service would.
  std::vector<GUD_DM_FakeLocRecord> DriveToEnd(GUD_DM_FakeLocBuffer& demo, std::vector<uint16_t>* speeds) {
    std::vector<GUD_DM_FakeLocRecord> out;
    for (int guard = 0; guard < 10000 && demo.BufferState() != GUD_DEMO_EMPTY; ++guard) {
      LOC_PositionRecord record;
      if (demo.NextPosition(&record) != 1) break;
      GUD_DM_FakeLocRecord r;
      r.lon = record.point.position.GetLongitude();
      r.lat = record.point.position.GetLatitude();
      r.linkId = PATH_GetPositionLink(record.point).linkId;
      r.distLabel = record.point.valueD;
      out.push_back(r);
      if (speeds != nullptr) speeds->push_back(record.point.valueA);
      if (demo.BufferState() == GUD_DEMO_REFILL) demo.Advance();
    }
    return out;
  }
  NextPointOwner owner;
};

uint32_t Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_DistanceAndBearing(a, b, &d, nullptr);
  return d;
}

TEST_F(DemoDriveTest, RingIsAPowerOfTwoAndEachFillTakesAtMostHalf) {
  EXPECT_EQ(GUD_DM_RingRecords(kSmallRing), 64u);
  EXPECT_EQ(GUD_DM_RingRecords(57344), 1024u);
  EXPECT_EQ(GUD_DM_RingRecords(35), 0u);
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f"}));
  auto demo = Generator();
  demo->Start();
  EXPECT_EQ(demo->IsActive(), 1u);
  EXPECT_EQ(demo->RingRecords(), 64u);
  EXPECT_EQ(demo->Available(), 32u);
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_AVAILABLE);
  // Out of turn: the second fill takes the free half, a third finds no room and overwrites nothing.
  demo->Advance();
  EXPECT_EQ(demo->Available(), 64u);
  const GUD_DM_FakeLocRecord first = demo->RecordAt(0);
  demo->Advance();
  EXPECT_EQ(demo->Available(), 64u);
  EXPECT_EQ(demo->RecordAt(0).lon, first.lon);
  EXPECT_EQ(demo->RecordAt(0).distLabel, first.distLabel);
  EXPECT_EQ(demo->Stop(), 0u);
  EXPECT_EQ(demo->IsActive(), 0u);
  LOC_PositionRecord record;
  EXPECT_EQ(demo->NextPosition(&record), 0u);
}

// The whole route at a step of one record: every link in route order, each from its travel start
// (the reversed one from its stored last point), the distance labels falling along each link, and
// the drive ending on the destination's link with speed 0.
TEST_F(DemoDriveTest, DrivesTheRouteLinkByLinkInTravelOrder) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f"}));
  const std::vector<RT_LinkItem> links = {Link("a", "b"), Link("b", "c"), Link("c", "d"), Link("d", "e"),
                                          Link("e", "f")};
  auto demo = Generator();
  demo->Start();
  demo->SetFixedStep(1);  // 1 x 3 / 2 = 1 record per position
  std::vector<uint16_t> speeds;
  const std::vector<GUD_DM_FakeLocRecord> drive = DriveToEnd(*demo, &speeds);
  ASSERT_GT(drive.size(), 10u);
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_EMPTY);
  EXPECT_EQ(demo->FillState(), GUD_DEMO_ROUTE_READ);
  EXPECT_EQ(speeds.back(), 0u);
  EXPECT_EQ(speeds.front(), GUD_DEMO_SPEED_PER_STEP);

  size_t link = 0;
  uint32_t lastLabel = 0xFFFF;
  for (size_t i = 0; i < drive.size(); ++i) {
    if (drive[i].linkId != links[link].head.linkId) {
      ++link;
      ASSERT_LT(link, links.size()) << "record " << i << " is on link " << drive[i].linkId;
      ASSERT_EQ(drive[i].linkId, links[link].head.linkId) << "a link was skipped at record " << i;
      lastLabel = 0xFFFF;
    }
    EXPECT_LE(drive[i].distLabel, lastLabel) << "record " << i;
    lastLabel = drive[i].distLabel;
  }
  EXPECT_EQ(link, links.size() - 1);
  // Each link starts at its travel start: the node it leaves.
  const char* starts[] = {"a", "b", "c", "d", "e"};
  for (size_t l = 0; l < links.size(); ++l) {
    for (const GUD_DM_FakeLocRecord& r : drive) {
      if (r.linkId != links[l].head.linkId) continue;
      EXPECT_LE(Metres({r.lon, r.lat}, NodePosition(starts[l])), 2u) << "link " << l;
      EXPECT_GE(r.distLabel, 95u);
      break;
    }
  }
  // The drive ends within a few metres of the destination, having driven the route's length.
  EXPECT_LE(Metres({drive.back().lon, drive.back().lat}, NodePosition("f")), 5u);
  uint32_t length = 0;
  for (const RT_LinkItem& l : links) length += GUD_LinkLength(l);
  EXPECT_NEAR(demo->Travelled(), length, length / 100.0);
}

struct StepCase {
  const char* name;
  std::vector<std::string> path;
  int32_t fixedStep;
  int32_t nextPoint;
  uint32_t step;
};

TEST_F(DemoDriveTest, StepRules) {
  const StepCase cases[] = {
      {"fixed 10", {"a", "b", "c"}, 10, -1, 15},
      {"fixed 0 stands", {"a", "b", "c"}, 0, -1, 0},
      {"16 is automatic", {"a", "b", "c"}, 16, -1, 6},
      {"-1 is automatic", {"a", "b", "c"}, -1, -1, 6},
      {"expressway near a guide point", {"a", "b", "c"}, 16, 699, 4},
      {"expressway from 700 m", {"a", "b", "c"}, 16, 700, 6},
      {"general road near a guide point", {"d", "e", "f"}, 16, 300, 2},
      {"general road far from one", {"d", "e", "f"}, 16, 1500, 4},
      {"general road, no guide point", {"d", "e", "f"}, 16, -1, 4},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeRoute(c.path));
    owner.distance = c.nextPoint;
    auto demo = Generator();
    demo->Start();
    demo->SetFixedStep(static_cast<uint32_t>(c.fixedStep));
    ASSERT_GT(demo->Available(), 20u);
    const uint32_t before = demo->Available();
    LOC_PositionRecord record;
    ASSERT_EQ(demo->NextPosition(&record), 1u);
    EXPECT_EQ(before - demo->Available(), c.step);
    EXPECT_EQ(record.point.valueA, c.step * GUD_DEMO_SPEED_PER_STEP);
  }
}

// Near the route end the step shrinks to what is left, and with two records left the position
// stays put at speed 0 and the drive is over.
TEST_F(DemoDriveTest, RouteEndShrinksTheStepThenStops) {
  ASSERT_TRUE(MakeRoute({"a", "b"}));
  auto demo = Generator(57344);
  demo->Start();
  ASSERT_EQ(demo->FillState(), GUD_DEMO_ROUTE_READ);
  demo->SetFixedStep(10);
  const uint32_t total = demo->Available();
  ASSERT_GT(total, 20u);
  std::vector<uint16_t> speeds;
  std::vector<uint32_t> left;
  for (int i = 0; i < 50 && demo->BufferState() != GUD_DEMO_EMPTY; ++i) {
    LOC_PositionRecord record;
    ASSERT_EQ(demo->NextPosition(&record), 1u);
    speeds.push_back(record.point.valueA);
    left.push_back(demo->Available());
  }
  ASSERT_GE(speeds.size(), 3u);
  EXPECT_EQ(speeds.back(), 0u);
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_EMPTY);
  // available never drops below 1; the step before the end took all but the last record.
  for (uint32_t a : left) EXPECT_GE(a, 1u);
  EXPECT_LT(left[left.size() - 2], 3u);
}

TEST_F(DemoDriveTest, RefillIsAskedBelowHalfTheRingAndContinuesTheLink) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f"}));
  auto demo = Generator();
  demo->Start();
  demo->SetFixedStep(1);
  ASSERT_EQ(demo->Available(), 32u);
  // The first fill stopped inside the first link: its last record and the next fill's first are
  // neighbours on that link.
  const GUD_DM_FakeLocRecord last = demo->RecordAt(31);
  LOC_PositionRecord record;
  ASSERT_EQ(demo->NextPosition(&record), 1u);
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_REFILL);
  demo->Advance();
  EXPECT_EQ(demo->BufferState(), GUD_DEMO_AVAILABLE);
  EXPECT_EQ(demo->Available(), 31u + 32u);
  const GUD_DM_FakeLocRecord next = demo->RecordAt(32);
  EXPECT_EQ(next.linkId, last.linkId);
  EXPECT_LE(Metres({last.lon, last.lat}, {next.lon, next.lat}), 6u);
  EXPECT_LT(next.distLabel, last.distLabel);
}

TEST_F(DemoDriveTest, StartFailuresAreReported) {
  struct Case {
    const char* name;
    bool route;
    uint32_t ringBytes;
    uint32_t code;
  } cases[] = {
      {"no current route", false, kSmallRing, GUD_ERR_DEMO_ATTACH},
      {"a block too small for one record", true, 20, GUD_ERR_DEMO_RING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.route) {
      ASSERT_TRUE(MakeRoute({"a", "b"}));
    }
    ErrorCapture capture;
    auto demo = Generator(c.ringBytes);
    demo->Start();
    EXPECT_EQ(capture.Codes(), std::vector<uint32_t>{c.code});
    EXPECT_EQ(demo->BufferState(), GUD_DEMO_EMPTY);
    LOC_PositionRecord record;
    EXPECT_EQ(demo->NextPosition(&record), 0u);
  }
}

}  // namespace
