// The link sections of the upper network level's parcel records on the sample, read back through the
// parcel server and route planning's link record readers: the records hold the links of the level's
// road classes with the route network's ids, their whole shapes, and what the level-0 records say of
// each link (its attribute word, the node attribute record's value A, a toll gate's facility pair).
// The travel time of a route link of that level reads its sub-links there.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/tests/sample_device.h"

namespace {

constexpr int32_t kUpper = 2;

// The road kinds whose links the upper level's records hold: the level's classes, as far as its
// most crowded parcel's record takes them.
bool OnUpperLevel(const MapRoad& road) {
  return ((SampleDeviceSet().upperLinkKinds >> static_cast<uint32_t>(road.kind)) & 1) != 0;
}

MapPoint Along(const MapPoint& a, const MapPoint& b, double t) {
  return {static_cast<int32_t>(std::lround(a.lon + t * (b.lon - a.lon))),
          static_cast<int32_t>(std::lround(a.lat + t * (b.lat - a.lat)))};
}

class UpperLinkSectionsTest : public SampleDeviceTest {
 protected:
  // The parcel record of a level at a point, copied, with its code; empty when none is read.
  struct Parcel {
    KWI_ParcelCode code;
    std::vector<uint8_t> bytes;
    KWI_BlockView View() const { return KWI_BlockView(bytes.data(), bytes.size()); }
  };
  const Parcel& At(int32_t level, const MapPoint& p) {
    KWI_ParcelCode code;
    int16_t xy[2];
    static const Parcel kNone;
    if (!KWI_ToLocalXY(p.lon, p.lat, level, &code, xy)) return kNone;
    auto [it, added] = held_.try_emplace({level, code.latWord, code.lonWord, xy[0] >= 2048, xy[1] >= 2048});
    if (added) {
      it->second.code = code;
      KWI_ParcelAccessor a;
      if (a.ReadEx(level, code.latWord, code.lonWord, xy[0], xy[1]) && a.GetDataPtr() != nullptr) {
        const uint8_t* d = static_cast<const uint8_t*>(a.GetDataPtr());
        it->second.bytes.assign(d, d + a.GetDataSize());
      }
      a.Release();
    }
    return it->second;
  }

  // The item of a link id in a parcel record, with its shape in map units; false when no record of
  // the parcel holds the id.
  static bool Query(const Parcel& parcel, int32_t level, uint32_t id, uint8_t direction, RT_LinkItem* item,
                    std::vector<MapPoint>* shape = nullptr) {
    if (parcel.bytes.empty()) return false;
    std::vector<RT_ShapePoint> buffer(2048);
    RT_ShapeOutput out;
    RT_ShapeRequest request{&out, buffer.data(), static_cast<uint32_t>(buffer.size() * sizeof(RT_ShapePoint))};
    const uint16_t key[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
    rtClearLinkItem(item);
    if (rtQueryRouteLinkInfo(key, parcel.View(), direction, item, request) != 0) return false;
    if (shape) {
      shape->clear();
      for (uint16_t k = 0; k < out.count && k < buffer.size(); ++k) {
        MapPoint p;
        if (KWI_ParcelToLonLat(parcel.code.latWord, parcel.code.lonWord, KWI_PackXY(buffer[k].x, buffer[k].y), level,
                               &p.lon, &p.lat))
          shape->push_back(p);
      }
    }
    return true;
  }

  std::map<std::tuple<int32_t, uint32_t, uint32_t, bool, bool>, Parcel> held_;
};

// Every segment of the sample is held on the upper level exactly when its road is of the level's
// classes (expressways to prefectural roads), under the id the route network gives it; the parcel
// records there had a node area where the link section belongs, and no segment was found.
TEST_F(UpperLinkSectionsTest, TheUpperLevelHoldsTheSegmentsOfItsRoadClassesUnderTheirNetworkIds) {
  // The sample's main roads lie in one parcel of the level, whose record takes the expressways,
  // national and main local roads; the prefectural roads would pass its 65,535 words.
  EXPECT_EQ(SampleDeviceSet().upperLinkKinds, 0x0Fu);
  const std::vector<uint32_t>& starts = SampleStartIds();
  size_t upper = 0, lower = 0;
  for (const KWW_MapLink& l : KWW_MapLinks(SampleMap())) {
    const bool expected = OnUpperLevel(*l.road);
    for (size_t i = 0; i + 1 < l.points.size(); ++i) {
      const uint32_t id = starts[l.number] + static_cast<uint32_t>(i);
      RT_LinkItem item;
      const bool held = Query(At(kUpper, Along(l.points[i], l.points[i + 1], 0.5)), kUpper, id, 0, &item);
      ASSERT_EQ(held, expected) << "link " << l.number << " segment " << i << " of a " << (expected ? "main" : "lesser")
                                << " road";
      ++(expected ? upper : lower);
    }
  }
  EXPECT_GT(upper, 1000u);
  EXPECT_GT(lower, 1000u);
}

// A segment's record on the upper level reads as its record on level 0 does: the link attribute
// word, the node attribute record's value A both ways (a national road's number, an expressway
// fork's junction kind), a toll gate's facility pair at the segment's start, and the shape: every
// shape point of the map link inside the upper record's parcel is one of the record's points, to
// the parcel's unit (the level's parcels are coarse: the level above the route network's lowest kept
// only the links' nodes).
TEST_F(UpperLinkSectionsTest, AnUpperRecordReadsAsItsLevelZeroRecordWithTheWholeShape) {
  const std::vector<uint32_t>& starts = SampleStartIds();
  size_t compared = 0, numbered = 0, gates = 0, inner = 0, offLine = 0;
  for (const KWW_MapLink& l : KWW_MapLinks(SampleMap())) {
    if (!OnUpperLevel(*l.road)) continue;
    for (size_t i = 0; i + 1 < l.points.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "link " << l.number << " segment " << i);
      const uint32_t id = starts[l.number] + static_cast<uint32_t>(i);
      // Near the segment's start, so that both levels find the piece that begins there.
      const MapPoint probe = Along(l.points[i], l.points[i + 1], 0.01);
      const Parcel& top = At(kUpper, probe);
      for (uint8_t direction = 0; direction < 2; ++direction) {
        RT_LinkItem low, high;
        std::vector<MapPoint> shape;
        ASSERT_TRUE(Query(top, kUpper, id, direction, &high, &shape));
        // A probe within a unit of a level-0 sub-parcel line may be read in the sub-parcel beside.
        if (!Query(At(0, probe), 0, id, direction, &low)) {
          ++offLine;
          continue;
        }
        // Bit 9 on level 0 names the road's name record: guidance reads names there alone.
        EXPECT_EQ(high.linkAttr, low.linkAttr & ~0x200);
        EXPECT_EQ(high.head.attrA, low.head.attrA);
        EXPECT_EQ(high.segAttr[RT_SEG_FACILITY_KEY], low.segAttr[RT_SEG_FACILITY_KEY]);
        EXPECT_EQ(high.segAttr[RT_SEG_FACILITY_ATTR], low.segAttr[RT_SEG_FACILITY_ATTR]);
        ++compared;
        if (direction == 0 && low.head.attrA != 0xFFFF) ++numbered;
        if (direction == 0 && low.segAttr[RT_SEG_FACILITY_KEY] != 0) ++gates;
        if (direction != 0 || i == 0) continue;
        // The record's shape holds the map link's inner points of its parcel, each within a unit.
        KWI_ParcelCode code;
        int16_t xy[2];
        ASSERT_TRUE(KWI_ToLocalXY(l.points[i].lon, l.points[i].lat, kUpper, &code, xy));
        if (!(code == top.code) || xy[0] <= 0 || xy[1] <= 0 || xy[0] >= 4096 || xy[1] >= 4096) continue;
        MapPoint corner, unit;
        ASSERT_TRUE(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(0, 0), kUpper, &corner.lon, &corner.lat));
        ASSERT_TRUE(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(1, 1), kUpper, &unit.lon, &unit.lat));
        const int64_t ux = unit.lon - corner.lon + 1, uy = unit.lat - corner.lat + 1;
        bool found = false;
        for (const MapPoint& s : shape)
          found = found || (std::llabs(static_cast<int64_t>(s.lon) - l.points[i].lon) <= ux &&
                            std::llabs(static_cast<int64_t>(s.lat) - l.points[i].lat) <= uy);
        EXPECT_TRUE(found) << "shape point " << i << " of the map link is missing";
        ++inner;
      }
    }
  }
  EXPECT_GT(compared, 1000u);
  EXPECT_LT(offLine, compared / 100);
  EXPECT_GT(numbered, 10u);
  EXPECT_GT(gates, 0u);
  EXPECT_GT(inner, 500u);
}

}  // namespace
