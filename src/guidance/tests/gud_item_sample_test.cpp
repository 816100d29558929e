// The item makers on the sample data set: at every junction the sample's text gives guidance data,
// the guide link and the link after it are the sample's own link items (route planning's link
// query on the parcel records make-device wrote), and the guidance record their entry offset names
// is read through the parcel record read of guidance (mode 1 over the real map-data service); what
// the makers make of it is what the text says. The current route the connection check walks is the
// sample's map links along the way through the junction, one run per map link, in the route store's
// current-route area (the route planning request over the whole sample stands apart).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "guidance/gud_item_landmark.h"
#include "guidance/gud_item_maker.h"
#include "guidance/gud_item_names.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/gud_lane_item.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_point_create.h"
#include "guidance/tests/support/route_fixture.h"
#include "mapdata/kwi_parcel.h"
#include "maptext/maptext.h"
#include "mapdata/kwi_accessors.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_netblock.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/route_data_double.h"
#include "routeplan/tests/sample_device.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "wincompat/winnls.h"

namespace {

std::vector<int> NodesOf(const MapRoad& road) {
  std::vector<int> nodes;
  for (const MapShapePoint& sp : road.shape)
    if (sp.node >= 0) nodes.push_back(sp.node);
  return nodes;
}

// Where a road runs between adjacent nodes: the road and the ordinals of both nodes.
struct Arrival {
  int road = -1, from = -1, at = -1;
};
bool FindArrival(const MapText& map, int from, int via, Arrival* out) {
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const std::vector<int> nodes = NodesOf(map.roads[r]);
    for (size_t j = 0; j + 1 < nodes.size(); ++j) {
      if ((nodes[j] == from && nodes[j + 1] == via) || (nodes[j] == via && nodes[j + 1] == from)) {
        out->road = static_cast<int>(r);
        out->from = nodes[j] == from ? static_cast<int>(j) : static_cast<int>(j + 1);
        out->at = nodes[j] == from ? static_cast<int>(j + 1) : static_cast<int>(j);
        return true;
      }
    }
  }
  return false;
}

// The nodes adjacent to a node on its roads.
std::vector<int> Neighbours(int node) {
  std::vector<int> out;
  for (const MapRoad& road : SampleMap().roads) {
    const std::vector<int> nodes = NodesOf(road);
    for (size_t j = 0; j < nodes.size(); ++j) {
      if (nodes[j] != node) continue;
      if (j > 0) out.push_back(nodes[j - 1]);
      if (j + 1 < nodes.size()) out.push_back(nodes[j + 1]);
    }
  }
  return out;
}

class ItemSampleTest : public SampleDeviceTest {
 protected:
  void TearDown() override {
    holder_.Release();
    SampleDeviceTest::TearDown();
  }
  // The sample's link item of the segment of the map link between adjacent nodes a and b that
  // touches `at` (a or b), travelled from a towards b.
  static bool LinkItem(int a, int b, int at, RT_LinkItem* item) {
    const MapText& map = SampleMap();
    for (const KWW_MapLink& link : KWW_MapLinks(map)) {
      const int first = link.road->shape[link.from].node, last = link.road->shape[link.to].node;
      if (!((first == a && last == b) || (first == b && last == a))) continue;
      const bool stored = first == a;
      const size_t segments = link.points.size() - 1;
      const bool atStart = link.road->shape[link.from].node == at;
      const size_t segment = atStart ? 0 : segments - 1;
      // The sample has links of 64 segments and more: the identifiers of every link are counted on.
      const uint32_t id = KWW_NetLinkStartIds(map)[link.number] + static_cast<uint32_t>(segment);
      // The record that holds the segment where it touches `at`: the parcel (and sub-parcel) of the
      // point one unit in from that end. A record edge can cut the segment a few units short of the
      // node (n37 lies 3 units past a sub-parcel edge), and the piece before the cut ends at the
      // edge, not at the node.
      const MapPoint& end = link.points[atStart ? 0 : segments];
      const MapPoint& other = link.points[atStart ? 1 : segments - 1];
      auto inward = [](int32_t from, int32_t to) { return from + (to > from) - (to < from); };
      KWI_ParcelCode code;
      int16_t xy[2];
      if (KWI_ToLocalXY(inward(end.lon, other.lon), inward(end.lat, other.lat), GUD_ROUTE_LEVEL, &code, xy) !=
          1)
        return false;
      KWI_ParcelAccessor accessor;
      if (!accessor.ReadEx(GUD_ROUTE_LEVEL, code.latWord, code.lonWord, xy[0], xy[1])) return false;
      KWI_BlockView parcel(accessor.GetDataPtr(), accessor.GetDataSize());
      rtSetParcelScale(parcel);
      const uint16_t linkId[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
      return rtQueryRouteLinkInfo(linkId, parcel, stored ? 0 : 1, item, RT_ShapeRequest{}) == 0;
    }
    return false;
  }
  // The node after `to` going on from via along the road that joins them (or else any other
  // neighbour of `to`); -1 when the road ends there and nothing else leaves it.
  static int Beyond(int via, int to) {
    int other = -1;
    for (const MapRoad& road : SampleMap().roads) {
      const std::vector<int> nodes = NodesOf(road);
      for (size_t j = 0; j < nodes.size(); ++j) {
        if (nodes[j] != to) continue;
        for (int d : {-1, 1}) {
          const int k = static_cast<int>(j) + d, back = static_cast<int>(j) - d;
          if (k < 0 || k >= static_cast<int>(nodes.size())) continue;
          if (back >= 0 && back < static_cast<int>(nodes.size()) && nodes[static_cast<size_t>(back)] == via)
            return nodes[static_cast<size_t>(k)];
          if (nodes[static_cast<size_t>(k)] != via) other = nodes[static_cast<size_t>(k)];
        }
      }
    }
    return other;
  }
  // The current route along the node path: one run per map link, in the guide link's parcel.
  void Route(const std::vector<int>& path) {
    RouteRecordBuilder b;
    b.Parcel(code_.latWord, code_.lonWord);
    const std::vector<KWW_MapLink> links = KWW_MapLinks(SampleMap());
    const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(SampleMap());
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      bool found = false;
      for (const KWW_MapLink& link : links) {
        const int first = link.road->shape[link.from].node, last = link.road->shape[link.to].node;
        if (!((first == path[i] && last == path[i + 1]) || (first == path[i + 1] && last == path[i]))) continue;
        RRB_Link l;
        l.first = startIds[link.number];
        l.span = static_cast<uint16_t>(link.points.size() - 2);
        l.reverse = first != path[i];
        b.Link(l);
        found = true;
        break;
      }
      ASSERT_TRUE(found) << "no map link " << path[i] << "-" << path[i + 1];
    }
    const MapText& map = SampleMap();
    const MapPoint& a = map.nodes[static_cast<size_t>(path.front())].pos;
    const MapPoint& z = map.nodes[static_cast<size_t>(path.back())].pos;
    b.Points({{a.lon, a.lat}, {z.lon, z.lat}});
    area_ = b.BuildCurrentRoute(1);
    ASSERT_FALSE(area_.empty());
    route_.facade.current = area_.data() + RouteRecordBuilder::kCurrentRecordOffset;
  }
  // The guide link arriving at via from `from` and (when given) the link towards `to` become
  // ring_[0] and ring_[1], the route going on along the way to `to` the current route; the record
  // the guide link's entry offset names is read and its entry decoded.
  void Fetch(int from, int via, int to = -1) {
    const MapText& map = SampleMap();
    ring_.assign(512, GUD_LinkRecord{});
    ASSERT_TRUE(LinkItem(from, via, via, &ring_[0].item));
    ring_[0].routeLinkIndex = 0;
    if (to >= 0) {
      ASSERT_TRUE(LinkItem(via, to, via, &ring_[1].item));
      ring_[1].routeLinkIndex = 1;
    }
    Arrival in;
    ASSERT_TRUE(FindArrival(map, from, via, &in));
    arriving_ = in.road;
    // The link names its entry where it is left, as the writer reports it.
    auto offset = SampleDeviceSet().guideEntries.find({in.road, in.at});
    ASSERT_NE(offset, SampleDeviceSet().guideEntries.end());
    ASSERT_EQ(GUD_ExtEntryOffset(ring_[0]), offset->second);
    const GUD_LinkRecord& guide = ring_[0];
    GUD_LinkRequest request;
    request.word = GUD_READ_SECOND_KIND;
    request.parcel = guide.item.head.parcel;
    request.position = GUD_LinkArrivalPoint(guide);
    request.linkWord = GUD_RingWord(guide);
    ASSERT_EQ(holder_.Read(request, &record_), 0u);
    code_ = guide.item.head.parcel;
    if (to >= 0) {
      std::vector<int> path = {from, via, to};
      if (const int beyond = Beyond(via, to); beyond >= 0) path.push_back(beyond);
      Route(path);
    }
    GUD_GP_ItemMaker maker;
    ASSERT_EQ(maker.MatchRecord(record_, code_.latWord, code_.lonWord), 0);
    maker.DecodeEntry(record_, GUD_ExtEntryOffset(guide), &entry_);
    const uint32_t at = request.position;
    refX_ = static_cast<int16_t>(at & 0xFFFF);
    refY_ = static_cast<int16_t>(at >> 16);
  }
  static std::u16string Text(const char16_t* s) { return std::u16string(s); }
  static std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
      char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
      for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      out += static_cast<char16_t>(v);
      i += static_cast<size_t>(n);
    }
    return out;
  }

  RouteDataDouble route_;
  std::vector<uint8_t> area_;
  GUD_ParcelRecordHolder holder_;
  KWI_ParcelCode code_{};
  KWI_BlockView record_;
  GUD_GP_LinkExtEntry entry_{};
  std::vector<GUD_LinkRecord> ring_;
  int arriving_ = -1;
  int16_t refX_ = 0, refY_ = 0;
};

TEST_F(ItemSampleTest, EveryJunctionWithDataGivesBackTheText) {
  const MapText& map = SampleMap();
  size_t facilities = 0, signs = 0, pictures = 0, offsets = 0, alike = 0;
  for (const MapGuide& g : map.guides) {
    SCOPED_TRACE(map.nodes[static_cast<size_t>(g.via)].name + " line " + std::to_string(g.line));
    if (g.kind == MapGuideKind::Facility) {
      Fetch(g.from, g.via, g.to);
      char16_t name[GUD_NAME_CHARS] = {};
      GUD_FacilityResult facility = {};
      GUD_GP_HwyFacilityItem maker;
      ASSERT_EQ(maker.MakeFacilityName(record_, entry_, ring_.data(), 0, GUD_FACILITY_EXIT, name, &facility), 1);
      EXPECT_EQ(Text(name), Wide(g.name) + u"IC");
      EXPECT_EQ(facility.facilityKind, 0);
      // The motorway's own name where it has one.
      const std::string& road = map.roads[static_cast<size_t>(arriving_)].name;
      GUD_NameTrailer trailer = {};
      GUD_GP_RoadNameItem names;
      EXPECT_EQ(names.MakeRoadName(record_, entry_, ring_[0].item.head.direction, name, &trailer), road.empty() ? 0 : 1);
      if (!road.empty()) {
        EXPECT_EQ(Text(name), StoredMapText(road).substr(0, 17));
      }
      ++facilities;
    } else if (g.kind == MapGuideKind::Sign) {
      // The panels and their texts; the panel whose way the route takes is the route panel, the
      // ways that leave the node alike told apart by the links they go on to.
      for (size_t k = 0; k < g.panels.size(); ++k) {
        SCOPED_TRACE("route by panel " + std::to_string(k + 1));
        Fetch(g.from, g.via, g.panels[k].first);
        GUD_GP_SignItem maker;
        GUD_SignRecord board = {};
        EXPECT_EQ(maker.MakeSignItem(record_, entry_, ring_.data(), 0, ring_[0].item.head.direction, &board), 0u);
        ASSERT_EQ(board.panelCount, g.panels.size());
        EXPECT_EQ(board.routePanel, k + 1);
        for (size_t n = 0; n < g.panels.size(); ++n) EXPECT_EQ(Text(board.panels[n].name), Wide(g.panels[n].second));
        holder_.Release();
      }
      ++signs;
    } else if (g.kind == MapGuideKind::Picture) {
      // Only the way through that the picture shows finds it, also where another way leaves the
      // node in the same direction.
      RT_LinkItem shown;
      ASSERT_TRUE(LinkItem(g.via, g.to, g.via, &shown));
      for (int way : Neighbours(g.via)) {
        if (way == g.from) continue;
        SCOPED_TRACE("way on to " + map.nodes[static_cast<size_t>(way)].name);
        Fetch(g.from, g.via, way);
        GUD_GP_IllustItem maker;
        GUD_IllustResult result;
        ASSERT_EQ(maker.FindIllust(record_, entry_, ring_.data(), 0, &result), way == g.to ? 1 : 0);
        holder_.Release();
        if (way != g.to && ring_[1].item.head.direction == shown.head.direction) ++alike;
        if (way != g.to) continue;
        EXPECT_EQ(result.distance, g.metres);
        GUD_PictureSlot slots[2] = {};
        ASSERT_EQ(maker.SetHighwayIllust(slots, result), 1);
        EXPECT_EQ(Text(slots[0].path), u"\\00\\MAP\\ILUSTMAP.DAT");
        // The slot reads back a whole bitmap from the picture file.
        const std::string file = device_.Read("00/MAP/ILUSTMAP.DAT");
        ASSERT_LE(static_cast<size_t>(slots[0].offset) + slots[0].size, file.size());
        const std::string picture = file.substr(slots[0].offset, slots[0].size);
        ASSERT_GE(picture.size(), 54u);
        EXPECT_EQ(picture.substr(0, 2), "BM");
      }
      ++pictures;
    } else if (g.kind == MapGuideKind::Offset) {
      Fetch(g.from, g.via);
      GUD_GP_OffsetItem maker;
      int16_t metres = 0;
      const int32_t kind3 = maker.IsOffsetKind3(record_, entry_, ring_[0].item.head.direction, &metres);
      EXPECT_EQ(kind3, g.offsetKind == 3 ? 1 : 0);
      if (kind3) {
        EXPECT_EQ(metres, g.metres);
      }
      ++offsets;
    }
    holder_.Release();
  }
  // The sample's motorway junctions where routes leave the motorway.
  EXPECT_GE(facilities, 3u);
  EXPECT_GE(signs, 3u);
  EXPECT_GE(pictures, 3u);
  EXPECT_GE(offsets, 1u);
  // Where the sample's motorway parts, both ways leave in stored order: the links tell them apart.
  EXPECT_GE(alike, 1u);
}

TEST_F(ItemSampleTest, LandmarksLieWhereTheTextPutsThem) {
  const MapText& map = SampleMap();
  ASSERT_FALSE(map.landmarks.empty());
  for (const MapLandmark& m : map.landmarks) {
    SCOPED_TRACE(m.name);
    // Any road arriving at the node carries it.
    int from = -1;
    for (const MapRoad& r : map.roads) {
      const std::vector<int> nodes = NodesOf(r);
      for (size_t k = 0; k + 1 < nodes.size() && from < 0; ++k) {
        if (nodes[k + 1] == m.node) from = nodes[k];
        if (nodes[k] == m.node) from = nodes[k + 1];
      }
    }
    ASSERT_GE(from, 0);
    Fetch(from, m.node);
    GUD_GuideSource source = {};
    source.guideKind = 14;
    source.refX = refX_;
    source.refY = refY_;
    source.parcel = code_;
    GUD_LandmarkList list = {};
    GUD_GP_LandmarkItem maker;
    maker.ReadLandmarks(record_, &entry_, source, &list.count, list.records);
    ASSERT_GE(list.count, 1);
    KWI_ParcelCode code;
    int16_t xy[2];
    ASSERT_EQ(KWI_ToLocalXY(m.pos.lon, m.pos.lat, GUD_ROUTE_LEVEL, &code, xy), 1);
    ASSERT_EQ(code.latWord, code_.latWord);
    ASSERT_EQ(code.lonWord, code_.lonWord);
    bool found = false;
    for (uint32_t i = 0; i < list.count; ++i) {
      const GUD_LandmarkRecord& r = list.records[i];
      if (r.kind == m.kind && std::abs(r.x - xy[0]) <= 1 && std::abs(r.y - xy[1]) <= 1) found = true;
    }
    EXPECT_TRUE(found);
    holder_.Release();
  }
}

// The sample's link names as guidance reads them: the name data of the record that holds the link
// (its parcel's or sub-parcel's sub-record 2) at the index the link carries, the road's name as the
// map text gives it; a road without a name has none.
TEST_F(ItemSampleTest, LinksNameTheirRoadFromTheParcelsNameData) {
  const MapText& map = SampleMap();
  struct Case {
    const char *from, *to;
  } cases[] = {
      {"n382", "n197"},  // the motorway, at its first exit
      {"n197", "n367"},  // the same road's next link: the same name record
      {"n197", "n198"},  // the exit ramp, unnamed
      {"n1", "n2"},      // streets in the town centre
      {"n13", "n14"},
  };
  GUD_GP_LinkNameCache& names = GUD_GP_LinkNameCache::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to);
    const int a = map.FindNode(c.from), b = map.FindNode(c.to);
    Arrival way;
    ASSERT_TRUE(FindArrival(map, a, b, &way));
    const std::string& road = map.roads[static_cast<size_t>(way.road)].name;
    GUD_LinkRecord link{};
    ASSERT_TRUE(LinkItem(a, b, b, &link.item));
    names.Clear();
    auto record = std::make_unique<GUD_AdviserEntry>();
    names.Lookup(link, record.get());
    EXPECT_EQ(record->linkNameState, road.empty() ? GUD_NAME_NONE : GUD_NAME_FROM_MAP);
    std::u16string got;
    for (const uint16_t* p = record->linkName; *p != 0; ++p) got.push_back(static_cast<char16_t>(*p));
    EXPECT_EQ(got, road.empty() ? u"" : StoredMapText(road));
  }
}

// The lane junctions of the sample: the route's own lanes (the lane query of the judgement), the
// branch class the judgement reads, and the lane record. The sample's ways on leave each junction
// in stored order and its lane data names no links, so the first exit is the one the route tests
// accept. Checked by hand against the map text (lines 4280, 4285, 4290): the motorway goes on at 2,
// 6 and 352 degrees, in the straight-on arrow sector, and the converter gives each exit ramp its own
// sector, bearing right at 34 degrees. So the motorway is the only way straight on, no fork: its
// branch type is 0 (straight), of no shape of its own (class 2, the guide kind left to the road).
// The lane record shows one arrow per lane: straight on (arrow code 3) on the motorway's lanes,
// bearing right (code 4) on the ramp's (the text counts lanes from 1, the record from 0); no lane is
// the route's outside a route. One ordinary junction whose line comes from the ways' lane counts
// reads back the same way: at n37 Avenue du Port goes on at 343 degrees (straight on) and Avenue de
// La Quarantaine leaves at 34 (bearing right) from the right lane, which so shows both arrows
// (code 10); the route shares that lane, so its exit has no lanes of its own there.
TEST_F(ItemSampleTest, LaneJunctionsGiveTheRoutesLanesAndTheirBranchClass) {
  struct Expected {
    const char* via;
    int32_t ownLanes;  // the lane query's answer: no other way uses the route's lanes
    uint16_t laneCount;
    uint8_t lanes[3];
  };
  const Expected table[] = {
      {"n197", 1, 3, {3, 3, 4}},  // n367=1,2@2 n198=3@34
      {"n222", 1, 2, {3, 4, 0}},  // n1103=1@6 n223=2@34
      {"n367", 1, 3, {3, 3, 4}},  // n383=1,2@352 n368=3@34
      {"n37", 0, 2, {3, 10, 0}},  // lanes n1515 n37: n1534=1,2@343 n38=2@34
  };
  const MapText& map = SampleMap();
  size_t junctions = 0;
  for (const MapGuide& g : map.guides) {
    // The motorway exits' lines (at their named junctions) and, of the others, the rows' own.
    if (g.kind != MapGuideKind::Lanes) continue;
    const std::string& via = map.nodes[static_cast<size_t>(g.via)].name;
    const Expected* want = nullptr;
    for (const Expected& row : table)
      if (via == row.via) want = &row;
    if (want == nullptr && map.nodes[static_cast<size_t>(g.via)].junctionName.empty()) continue;
    ASSERT_NE(want, nullptr);
    SCOPED_TRACE(map.nodes[static_cast<size_t>(g.via)].name + " line " + std::to_string(g.line));
    ASSERT_GE(g.exits.size(), 2u);
    const MapLaneExit& route = g.exits[0];
    Fetch(g.from, g.via, route.to);
    GUD_GP_LaneItem lanes;
    uint16_t arrow = 0, mask = 0, routeMask = 0;
    for (int lane : route.lanes) routeMask = static_cast<uint16_t>(routeMask | (0x8000u >> lane));
    EXPECT_EQ(lanes.CheckTurnLanes(record_, entry_, ring_.data(), 0, &arrow, &mask), want->ownLanes);
    EXPECT_EQ(arrow,
              lanes.AngleToArrowBit(static_cast<uint32_t>(route.angle + 180) % 360) | (g.laneCount << 8));
    EXPECT_EQ(mask, routeMask);
    GUD_LanePatternHeader header = {};
    EXPECT_EQ(lanes.FindRouteBranch(0, ring_[0], ring_[1], &header), 2);
    EXPECT_EQ(header.w[1], routeMask);
    EXPECT_EQ(header.w[2] & 0xFF, 0);
    EXPECT_EQ(header.w[3] >> 14, 1);
    GUD_LaneRecord record;
    ASSERT_EQ(lanes.MakeLaneInfo(&record, ring_[0], record_, entry_, GUD_LANE_MODE_NONE, 0), 1);
    EXPECT_EQ(record.laneCount, want->laneCount);
    for (size_t l = 0; l < GUD_LANES; ++l)
      EXPECT_EQ(record.lanes[l], l < 3 ? want->lanes[l] : 0) << "lane " << l;
    holder_.Release();
    ++junctions;
  }
  EXPECT_EQ(junctions, std::size(table));
}

}  // namespace
