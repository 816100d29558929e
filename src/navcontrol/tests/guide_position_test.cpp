#include "navcontrol/nc_guide_position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "routeplan/path_position.h"

namespace {

TEST(GuideLinkRuns, OverlapOfClosedRanges) {
  struct Case {
    uint16_t a[3], b[3];
    bool overlap;
  };
  const Case cases[] = {
      {{0, 10, 0}, {0, 10, 0}, true},            // the same single link
      {{0, 10, 2}, {0, 12, 0}, true},            // b is a's last link
      {{0, 10, 1}, {0, 12, 5}, false},           // a ends just before b
      {{0, 20, 0}, {0, 12, 8}, true},            // a is b's last link
      {{0, 21, 0}, {0, 12, 8}, false},           // one past b
      {{1, 0, 0}, {0, 0xFFFF, 1}, true},         // the count carries into the high word
      {{1, 0, 0}, {0, 0xFFFF, 0}, false},        // the high word counts
      {{0xFFFF, 0xFFFF, 5}, {0, 3, 0}, false},   // no wrap at the top
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NC_LinkRangesOverlap(c.a, c.b), c.overlap) << c.a[0] << ":" << c.a[1] << "+" << c.a[2];
    EXPECT_EQ(NC_LinkRangesOverlap(c.b, c.a), c.overlap) << "symmetric";
  }
}

constexpr GEO_Pair kP0{124416000, 32256000};  // 135 E, 35 N in 1/256 arc-second
constexpr GEO_Pair kP1{124416000, 32258560};  // 10 arc-seconds further north

uint32_t Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  uint16_t bearing = 0;
  GEO_DistanceAndBearing(a, b, &d, &bearing);
  return d;
}

TEST(GuideOdometer, FirstPositionAddsNothingAndLinkChangesMarkTheirStart) {
  NC_GuideOdometer odo;
  EXPECT_EQ(odo.Advance(kP0, 7), 0u);
  EXPECT_EQ(odo.odometer, 0u);
  EXPECT_EQ(odo.linkWord, 7u);
  EXPECT_EQ(odo.linkStartOdometer, 1u);

  const uint32_t step = Metres(kP0, kP1);
  ASSERT_GT(step, 250u);
  EXPECT_EQ(odo.Advance(kP1, 7), step);
  EXPECT_EQ(odo.odometer, step);
  EXPECT_EQ(odo.linkStartOdometer, 1u) << "same link: its start stays";

  // A new link was entered somewhere on this step: it starts where the step began.
  EXPECT_EQ(odo.Advance(kP0, 8), step);
  EXPECT_EQ(odo.odometer, 2 * step);
  EXPECT_EQ(odo.linkStartOdometer, step + 1);
}

TEST(GuideOdometer, RemainingDistanceOnTheLink) {
  struct Case {
    uint32_t odometer, linkStart;
    uint16_t lengthCode;
    uint16_t expected;
  };
  const Case cases[] = {
      {0, 1, 1, 1},                 // a 1 m link: L - 1 = 0, held to 1
      {0, 1, 100, 99},              // just entered (start + 1): v = 101 is not below L, so L - 1
      {50, 1, 100, 51},             // 49 m driven
      {500, 1, 100, 1},             // driven past the end: at least 1
      {0, 0, 0x1000 | 1000, 3999},  // a length code (1,000 x 4) is decoded, not taken as metres
      {0, 0, 0x6000 | 100, 65534},  // 409,600 m is held to 65,535
      {10, 0, 0xFFFF, 1},           // unknown length
  };
  for (const Case& c : cases) {
    NC_GuideOdometer odo;
    odo.odometer = c.odometer;
    odo.linkStartOdometer = c.linkStart;
    EXPECT_EQ(odo.RemainingOnLink(c.lengthCode), c.expected) << "code " << c.lengthCode;
  }
}

RT_LinkItem MakeLink(uint32_t id, uint16_t attr, uint8_t direction) {
  RT_LinkItem c;
  c.head.linkId = id;
  c.head.parcel = KWI_ParcelCode{0x1234, 0x5678};
  c.head.selector = 3;
  c.head.direction = direction;
  c.linkAttr = attr;
  c.lengthCode = 300;
  c.block = 11;
  c.record = 22;
  c.startPoint = 1;
  c.endPoint = 6;
  return c;
}

TEST(GuidePositionRecord, FieldsFromTheLocatedLink) {
  struct Case {
    uint16_t attr;
    uint8_t direction;
    uint16_t speed;  // 0.1 km/h
    uint8_t passable, highway;
    uint16_t from, to;
  };
  // Speeds 40 (class below 2), 50, 60 (other roads).
  const Case cases[] = {
      {0x0000, 0, 400, 1, 0, 1, 6},
      {0x1000, 1, 400, 1, 0, 6, 1},  // reversed: the nodes in travel order
      {0x2100, 0, 600, 1, 1, 1, 6},  // class 2 highway: the other speed
      {0x0810, 0, 400, 0, 0, 1, 6},  // bits 4 and 11: not passable
      {0x0010, 0, 400, 1, 0, 1, 6},  // bit 4 alone is passable
  };
  for (const Case& c : cases) {
    NC_GuideOdometer odo;
    PATH_PointRecord r;
    NC_BuildPositionRecord(&odo, NC_GuideSpeeds{40, 50, 60}, MakeLink(0x00120034, c.attr, c.direction), kP0,
                           false, &r);
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(r.valueA, c.speed);
    EXPECT_EQ(NC_PosPassableFlag(r), c.passable);
    EXPECT_EQ(PATH_PositionHighwayFlag(r), c.highway);
    EXPECT_EQ(PATH_PositionLocated(r), 1);
    EXPECT_EQ(NC_PosStateFlagB(r), 1);
    EXPECT_EQ(NC_PosStateFlagC(r), 1);
    EXPECT_EQ(NC_PosLinkValid(r), 1);
    EXPECT_EQ(PATH_PositionLinksPresent(r), 1);
    EXPECT_EQ(r.travelledDistance, 0u) << "no previous position";
    EXPECT_EQ(r.valueD, 299) << "just entered a 300 m link";
    EXPECT_EQ(r.position.GetLongitude(), kP0.longitude);
    EXPECT_EQ(r.position.GetLatitude(), kP0.latitude);
    const PATH_PositionLink link = PATH_GetPositionLink(r);
    EXPECT_EQ(link.linkId, 0x00120034u);
    EXPECT_EQ(link.parcel, (KWI_ParcelCode{0x1234, 0x5678}));
    EXPECT_EQ(link.selector, 3);
    EXPECT_EQ(link.block, 11);
    EXPECT_EQ(link.record, 22);
    EXPECT_EQ(link.fromNode, c.from);
    EXPECT_EQ(link.toNode, c.to);
    EXPECT_EQ(link.direction, c.direction ? 1u : 0u);
    EXPECT_EQ(link.linkKind, c.attr >> 12);
    EXPECT_EQ(link.roadClass, c.attr & 7);
    // Both references carry the link, the second as the first.
    EXPECT_EQ(0, std::memcmp(r.linkRefs[0].linkId, r.linkRefs[1].linkId, 6));
    uint8_t id6[6];
    KWI_MakeId6(id6, 0x00120034, 0);
    EXPECT_EQ(0, std::memcmp(r.linkRefs[0].linkId, id6, 6));
  }
}

TEST(GuidePositionRecord, CollectedLinkReplacesIdentityAndOdometer) {
  NC_GuideOdometer odo;
  PATH_PointRecord r;
  NC_BuildPositionRecord(&odo, NC_GuideSpeeds{40, 50, 60}, MakeLink(5, 0, 0), kP0, false, &r);
  NC_BuildPositionRecord(&odo, NC_GuideSpeeds{40, 50, 60}, MakeLink(5, 0, 0), kP1, false, &r);
  ASSERT_GT(odo.odometer, 0u);

  PATH_LinkCandidate found{};
  found.linkId[0] = 0x0009;
  found.linkId[1] = 0x0002;
  found.parcelCode[0] = 0xAAAA;
  found.parcelCode[1] = 0xBBBB;
  uint16_t toFoot = 0, fromFoot = 0;
  KWI_EncodeScaled16(120, &toFoot);
  KWI_EncodeScaled16(80, &fromFoot);
  ASSERT_EQ(KWI_DecodeScaled16(toFoot), 120u);
  ASSERT_EQ(KWI_DecodeScaled16(fromFoot), 80u);
  found.lengthToFoot = toFoot;
  found.lengthFromFoot = fromFoot;
  NC_ApplyCollectedLink(0, found, &odo, &r);
  const PATH_PositionLink link = PATH_GetPositionLink(r);
  EXPECT_EQ(link.linkId, 0x00090002u);
  EXPECT_EQ(link.parcel, (KWI_ParcelCode{0xAAAA, 0xBBBB}));
  EXPECT_EQ(0, std::memcmp(r.linkRefs[0].linkId, r.linkRefs[1].linkId, 6));
  EXPECT_EQ(r.valueD, 80);
  EXPECT_EQ(odo.odometer, 120u);
  EXPECT_EQ(odo.linkStartOdometer, 0u);
  EXPECT_EQ(r.travelledDistance, 120u);

  // Unknown lengths keep the odometer; a failure only clears the links-present byte.
  found.lengthFromFoot = 0xFFFF;
  NC_ApplyCollectedLink(0, found, &odo, &r);
  EXPECT_EQ(odo.odometer, 120u);
  EXPECT_EQ(PATH_PositionLinksPresent(r), 1);
  NC_ApplyCollectedLink(0x4101, found, &odo, &r);
  EXPECT_EQ(PATH_PositionLinksPresent(r), 0);
  EXPECT_EQ(PATH_GetPositionLink(r).linkId, 0x00090002u);
}

TEST(GuidePositionRecord, EmptyRecordAfterALocatedOne) {
  NC_GuideOdometer odo;
  PATH_PointRecord r;
  NC_BuildPositionRecord(&odo, NC_GuideSpeeds{40, 50, 60}, MakeLink(5, 0x2100, 1), kP0, false, &r);
  NC_MakeEmptyPosition(&r);
  EXPECT_EQ(PATH_PositionLocated(r), 0);
  EXPECT_EQ(NC_PosStateFlagB(r), 0);
  EXPECT_EQ(NC_PosStateFlagC(r), 0);
  EXPECT_EQ(NC_PosLinkValid(r), 0);
  EXPECT_EQ(PATH_GetPositionLink(r).linkId, PATH_POSITION_NO_LINK);
  EXPECT_EQ(r.kindWord, 0x4000);
  EXPECT_EQ(r.position.GetLongitude(), GEO_INVALID);
}

TEST(GuideLocating, NearSearchStopsCloseAndRefusesAHundred) {
  struct Case {
    std::vector<int> distances;  // per link tried, -1 = no candidate
    int chosen;
    uint32_t asked;
  };
  const Case cases[] = {
      {{1, 0, 0}, 0, 1},      // below 2 on the first link: the other links are not asked
      {{5, 3, 4}, 1, 3},      // the least of the three
      {{5, 5, 7}, 0, 3},      // the first of equal distances
      {{-1, 99, -1}, 1, 3},   // only one link has a candidate
      {{100, 120, -1}, -1, 3},  // exactly 100 is not close enough
      {{-1, -1, -1}, -1, 3},
      {{}, -1, 0},
  };
  for (const Case& c : cases) {
    uint32_t asked = 0;
    const int chosen = NC_ChooseNearLink(static_cast<uint32_t>(c.distances.size()), [&](uint32_t i, uint16_t* d) {
      ++asked;
      if (c.distances[i] < 0) return false;
      *d = static_cast<uint16_t>(c.distances[i]);
      return true;
    });
    EXPECT_EQ(chosen, c.chosen) << ::testing::PrintToString(c.distances);
    EXPECT_EQ(asked, c.asked) << ::testing::PrintToString(c.distances);
  }
}

TEST(GuideLocating, NearestRoadPrefersTheRoadFlag) {
  PATH_NearLinkEntry e[2] = {};
  e[0].metres = 50;
  e[0].linkClass = 2;
  e[1].metres = 240;
  e[1].linkClass = 1;  // side flag B: an expressway
  EXPECT_EQ(NC_ChooseNearestRoad(e, 2, true), 1) << "50 + 201 against 240";
  EXPECT_EQ(NC_ChooseNearestRoad(e, 2, false), 0);
  e[1].metres = 251;  // against 50 + 201: equal scores, the first wins
  EXPECT_EQ(NC_ChooseNearestRoad(e, 2, true), 0);
  EXPECT_EQ(NC_ChooseNearestRoad(e, 0, true), -1);
}

}  // namespace
