// Route planning's link utilities over the sample's own map data set (written by the map writer from
// assets/map/sample.map into a throw-away device root and served by the real map-data service):
// start links under points of known streets, the link read back by id, and the walk from a link
// into the neighbouring parcel where the map writer cut it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_next_links.h"
#include "sample_device.h"

namespace {
const MapText& Sample() { return SampleMap(); }

using MapLink = KWW_MapLink;

std::vector<MapLink> Links(const MapText& map) { return KWW_MapLinks(map); }

MapPoint Along(const MapPoint& a, const MapPoint& b, double t) {
  return {static_cast<int32_t>(std::lround(a.lon + t * (b.lon - a.lon))),
          static_cast<int32_t>(std::lround(a.lat + t * (b.lat - a.lat)))};
}

uint32_t IdOf(const PATH_LinkCandidate& c) { return static_cast<uint32_t>(c.linkId[0]) << 16 | c.linkId[1]; }

class SampleLinksTest : public SampleDeviceTest {
 protected:
  // The first link of the road named `name` (of the given kind).
  static const MapLink* FirstLinkOf(const std::vector<MapLink>& links, const std::string& name, MapRoadKind kind) {
    for (const MapLink& l : links)
      if (l.road->name == name && l.road->kind == kind) return &l;
    return nullptr;
  }

  // The metres between a coordinate and a candidate's foot point.
  static double FootDistance(const MapPoint& p, const PATH_LinkCandidate& c) {
    int32_t lon = 0, lat = 0;
    const uint32_t foot = KWI_PackXY(static_cast<int16_t>(c.footX), static_cast<int16_t>(c.footY));
    EXPECT_EQ(KWI_ParcelToLonLat(c.parcelCode[0], c.parcelCode[1], foot, 0, &lon, &lat), 1);
    return MapPoint_DistanceMetres(p, MapPoint{lon, lat});
  }
};

TEST_F(SampleLinksTest, StartLinkLiesUnderAPointOfAKnownStreet) {
  const std::vector<MapLink> links = Links(Sample());
  struct Case {
    const char* street;
    MapRoadKind kind;
    uint16_t directionFlags;  // 1 start rules, 2 destination rules, 3 both
  } cases[] = {
      {"Boulevard Charles III", MapRoadKind::General, 1},
      {"Boulevard du Larvotto", MapRoadKind::National, 3},
      {"Avenue Princesse Grace", MapRoadKind::National, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.street);
    const MapLink* link = FirstLinkOf(links, c.street, c.kind);
    ASSERT_NE(link, nullptr);
    MapPoint p = Along(link->points[0], link->points[1], 0.5);
    PATH_LinkCandidate found{};
    ASSERT_EQ(PATH_FindStartLinks(c.directionFlags, 0, p.lon, p.lat, 0, &found), 0u);
    // The candidate is the street's link, segment 0, with its foot point under the query point.
    EXPECT_EQ(IdOf(found), SampleStartIds()[link->number]);
    EXPECT_LT(FootDistance(p, found), 2.0);
    // The link comes back from its candidate: the same id, travelled in stored order.
    RT_LinkItem item;
    ASSERT_EQ(PATH_ResolveLink(found, 0, &item), 0u);
    EXPECT_EQ(item.head.linkId, SampleStartIds()[link->number]);
    EXPECT_EQ(item.linkAttr >> 12, KWW_NetLinkType(c.kind));
  }
}

TEST_F(SampleLinksTest, FindersTellAnEmptyPlaceFromOneWithoutAcceptableLinks) {
  const std::vector<MapLink> links = Links(Sample());
  const MapLink* street = FirstLinkOf(links, "Boulevard Charles III", MapRoadKind::General);
  ASSERT_NE(street, nullptr);
  MapPoint onStreet = Along(street->points[0], street->points[1], 0.5);
  struct Case {
    const char* what;
    MapPoint at;
    uint16_t directionFlags;
    AL_Status expected;
  } cases[] = {
      // The grid square's south-west corner, far from every road of the sample: no parcel data.
      {"far from the sample", {139 * 921600 + 5000, static_cast<int32_t>(35.35 * 921600)}, 3, PATH_NL_NO_PARCEL},
      // A street of the town under the destination rules, which take expressways only.
      {"no expressway near", onStreet, 2, PATH_NL_NO_LINK},
  };
  for (const Case& c : cases) {
    PATH_LinkCandidate found{};
    EXPECT_EQ(PATH_FindStartLinks(c.directionFlags, 0, c.at.lon, c.at.lat, 0, &found), c.expected) << c.what;
  }
}

TEST_F(SampleLinksTest, ExpresswayIsTheDestinationRulesRoad) {
  const std::vector<MapLink> links = Links(Sample());
  const MapLink* motorway = nullptr;
  for (const MapLink& l : links)
    if (l.road->kind == MapRoadKind::Expressway && !l.road->ramp && l.points.size() >= 2) {
      motorway = &l;
      break;
    }
  ASSERT_NE(motorway, nullptr);
  MapPoint p = Along(motorway->points[0], motorway->points[1], 0.5);
  PATH_LinkCandidate found{};
  ASSERT_EQ(PATH_FindStartLinks(2, 0, p.lon, p.lat, 0, &found), 0u);
  EXPECT_EQ(IdOf(found), SampleStartIds()[motorway->number]);
  EXPECT_LT(FootDistance(p, found), 2.0);
}

TEST_F(SampleLinksTest, NextLinksContinueAcrossTheParcelEdge) {
  // The first one-segment link of the sample that runs from one level-0 parcel into another, with
  // its start finder answering for it.
  const std::vector<MapLink> links = Links(Sample());
  const MapLink* crossing = nullptr;
  PATH_LinkCandidate found{};
  KWI_ParcelCode startParcel{}, endParcel{};
  for (const MapLink& l : links) {
    if (l.points.size() != 2 || l.road->kind == MapRoadKind::Ferry) continue;
    int16_t xy[2];
    KWI_ParcelCode a{}, q{}, b{};
    MapPoint query = Along(l.points[0], l.points[1], 0.2);
    if (!KWI_ToLocalXY(l.points[0].lon, l.points[0].lat, 0, &a, xy) || !KWI_ToLocalXY(query.lon, query.lat, 0, &q, xy) ||
        !KWI_ToLocalXY(l.points[1].lon, l.points[1].lat, 0, &b, xy) || !(a == q) || a == b)
      continue;
    if (PATH_FindStartLinks(3, 0, query.lon, query.lat, 0, &found) != 0 || IdOf(found) != SampleStartIds()[l.number])
      continue;
    crossing = &l;
    startParcel = a;
    endParcel = b;
    break;
  }
  ASSERT_NE(crossing, nullptr);
  RT_LinkItem request;
  ASSERT_EQ(PATH_ResolveLink(found, 0, &request), 0u);
  EXPECT_EQ(request.head.parcel, startParcel);
  RT_LinkItem items[RT_NEXT_LINKS_MAX];
  RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX];
  RT_ShapePoint buffer[256];
  uint16_t count = 0;
  ASSERT_EQ(rtGetNextLinkAndShape(request.head, rtItemStartPoint(request), rtItemEndPoint(request), items, descriptors,
                                  buffer, sizeof buffer, &count),
            0u);
  // Beyond the cut the same link goes on in the neighbouring parcel, away from the edge.
  bool continued = false;
  for (uint16_t i = 0; i < count; ++i)
    if (items[i].head.parcel == endParcel && items[i].head.linkId == SampleStartIds()[crossing->number] &&
        items[i].head.direction == 0)
      continued = true;
  EXPECT_TRUE(continued) << count << " links at the cut";
}
}  // namespace
