// The parcel-road search over the sample's own level-0 parcel records: the records around a start
// on a town street, read through the map-data service as route planning reads them, placed in the
// arena; the start candidate from route planning's start-link finder. The search walks the link
// sections (point records in the records, node rings, cuts naming the neighbouring parcel) out to
// the level network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_netparcel.h"
#include "parcel_engine_rig.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/tests/sample_device.h"

namespace {
// The rig's controller with the map data's own parcel grid: the level-0 parcel size (the cell sizes a
// crossing steps by) and the management data's sub-parcel divisions, as the delivered controller reads
// them.
class SampleCtrl : public RigCtrl {
 public:
  // Without the rig's made-up cell sizes: the grid reading must give them.
  int CreateEngine() override {
    const int made = RigCtrl::CreateEngine();
    context_.cellSize[0] = context_.cellSize[1] = 0;
    return made;
  }
  int ReadParcelGrid() override { return PATH_SearchCtrl::ReadParcelGrid(); }
  // Positions are the level table's coordinates, as in the delivered controller.
  bool GetLabelPosition(const PATH_ParcelLabel* l, int32_t out[2]) const override {
    return PATH_SearchCtrl::GetLabelPosition(l, out);
  }
  bool ParcelPosition(const uint32_t identity[2], uint16_t x, uint16_t y, int32_t out[2]) const override {
    return PATH_SearchCtrl::ParcelPosition(identity, x, y, out);
  }
};

// Loads nothing beyond the parcels placed.
class NoFinder : public PATH_NetParcelFinder {
 public:
  int FindNetParcel(uint32_t, uint32_t, uint16_t, uint8_t record[20]) override {
    std::fill(record, record + 20, 0);
    return 0;
  }
};

class SampleParcelSearch : public SampleDeviceTest {
 protected:
  // Places the records of a parcel and of its neighbours (the sub-parcels of divided ones too), the
  // parcel's own first, as many as the request lists (nine), and lists them.
  void PlaceAround(const KWI_ParcelCode& middle) {
    request.parcelCount = 0;
    const int steps[9][2] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int capacity = static_cast<int>(std::size(request.parcels));
    for (const auto& [dr, dc] : steps) {
      KWI_ParcelCode code;
      if (!KWI_NeighbourParcel(dr, dc, 0, middle.latWord, middle.lonWord, &code)) continue;
      std::set<uint16_t> seen;
      for (int s = 0; s < 4; ++s) {
        KWI_ParcelAccessor accessor(254);
        if (!accessor.Read(0, code.latWord, code.lonWord, s & 1, s >> 1) || !accessor.GetDataPtr()) continue;
        std::vector<uint16_t> words(accessor.GetDataSize() / 2);
        std::memcpy(words.data(), accessor.GetDataPtr(), 2 * words.size());
        // A whole parcel answers every selection with the same record.
        if (words.size() < 7 || !seen.insert(words[6]).second) continue;
        if (request.parcelCount >= capacity) return;
        uint32_t handle = f.PlaceWords(words);
        ASSERT_NE(handle, 0u);
        request.parcels[request.parcelCount++] = {{0, 0}, handle, 0};
      }
    }
  }

  void Init() {
    ASSERT_EQ(ctrl.Init(&step, &settings, &request, &zone, &finder, f.context.arena), 1);
    step.ends.costParam = &params;
    request.workMemory = f.work.data();
    request.workMemorySize = static_cast<uint32_t>(f.work.size());
    settings.sectionDistance = 20000;
  }

  // The run found a route, and every result is a link of the level network whose point lies on a
  // road of the network's kinds.
  void ExpectResultsOnTheNetwork(const MapText& map) {
    ASSERT_GT(ctrl.rig->resultCount, 0u);
    auto* results = reinterpret_cast<PATH_ParcelResultArea*>(ctrl.rig->GetWorkArea(11));
    for (uint32_t r = 0; r < ctrl.rig->resultCount; ++r) {
      PATH_ParcelLabel* q = ctrl.rig->Label(results->results[r]);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(ctrl.rig->IsNetworkLink(q), 1) << r;
      int32_t at[2];
      ASSERT_TRUE(ctrl.GetLabelPosition(q, at)) << r;
      double best = 1e9;
      for (const MapRoad& road : map.roads) {
        if (!((KWW_NET_KINDS_MAIN >> static_cast<uint32_t>(road.kind)) & 1)) continue;
        std::vector<MapPoint> line;
        for (const MapShapePoint& p : road.shape) line.push_back(p.pos);
        best = std::min(best, SampleMetresToLine(at[0], at[1], line));
      }
      EXPECT_LT(best, 2.0) << r;
    }
  }

  ParcelFixture f;
  PATH_CostParam params;
  PATH_SearchStep step;
  PATH_ParcelSettings settings;
  PATH_ParcelRequest request;
  PATH_StartZoneRecord zone;
  NoFinder finder;
  SampleCtrl ctrl;
  ParcelCandidateLists lists;
};

// A sub-parcel's extent is cut by the level's parcel sub-division its level word names (the sample
// divides crowded level-0 parcels 2 x 2), not by the level's grid divisions: with the wrong one every
// sub-parcel spanned the whole parcel and a crossing between two of them landed on a wrong link.
TEST_F(SampleParcelSearch, SubParcelExtentsFollowTheParcelSubDivision) {
  Init();
  ASSERT_EQ(ctrl.ReadParcelGrid(), 0);
  KWI_MgmtData mgmt;
  int32_t level = -1;
  for (int32_t i = 0; i < mgmt.GetLevelCount(); ++i)
    if (mgmt.GetLevelCode(i) == 0) level = i;
  ASSERT_GE(level, 0);
  const uint32_t cols = static_cast<uint32_t>(mgmt.GetSubColumns(1, level));
  const uint32_t rows = static_cast<uint32_t>(mgmt.GetSubRows(1, level));
  ASSERT_GT(cols * rows, 1u) << "the sample divides parcels";
  const uint32_t w = 4096 / cols, h = 4096 / rows;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      uint32_t e[4] = {};
      ASSERT_EQ(ctrl.GetParcelExtent(static_cast<uint16_t>(0x4100 | r << 4 | c), e), 0);
      EXPECT_EQ(std::vector<uint32_t>(e, e + 4), (std::vector<uint32_t>{c * w, r * h, c * w + w, r * h + h}))
          << c << "," << r;
    }
  }
}

TEST_F(SampleParcelSearch, AccessRouteFromATownStreetReachesTheLevelNetwork) {
  // A town street of the sample that no road of the level network touches at its ends.
  const MapText& map = SampleMap();
  std::set<int> networkNodes;
  for (const MapRoad& r : map.roads)
    if ((KWW_NET_KINDS_MAIN >> static_cast<uint32_t>(r.kind)) & 1)
      for (const MapShapePoint& s : r.shape)
        if (s.node >= 0) networkNodes.insert(s.node);
  const KWW_MapLink* street = nullptr;
  PATH_LinkCandidate start{};
  const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(map);
  for (const KWW_MapLink& l : KWW_MapLinks(map)) {
    if (l.road->kind != MapRoadKind::General || networkNodes.count(l.road->shape[l.from].node) ||
        networkNodes.count(l.road->shape[l.to].node))
      continue;
    MapPoint p{(l.points[0].lon + l.points[1].lon) / 2, (l.points[0].lat + l.points[1].lat) / 2};
    if (PATH_FindStartLinks(3, 0, p.lon, p.lat, 0, &start) != 0) continue;
    if ((static_cast<uint32_t>(start.linkId[0]) << 16 | start.linkId[1]) != startIds[l.number]) continue;
    street = &l;
    break;
  }
  ASSERT_NE(street, nullptr);
  start.lengthToFoot = start.lengthFromFoot = 0xFFFF;
  PlaceAround({start.parcelCode[0], start.parcelCode[1]});
  Init();
  lists.Starts(&request, {start});
  ctrl.rig->noConnections = true;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ExpectResultsOnTheNetwork(map);
}

// Two level-0 parcels side by side (the sample's grid: 112.5 arc-seconds wide): the parcel edge at
// 139.6875 E runs between b and c, so the street a-b-c leaves the start's parcel and the level
// network (c-d-e) lies only in the next one. A crossing must step to that parcel; stepping by
// nothing led back into the start's own parcel, where no record continues the street.
constexpr char kTwoParcels[] = R"(
origin 139.6820 35.614
spacing 100
grid
a---b---c---d---e
end
road general : a b c
road national : c d e
)";

class TwoParcelSearch : public SampleParcelSearch {
 protected:
  static const MapText& Map() {
    static MapText map = [] {
      MapText m;
      std::string error;
      EXPECT_TRUE(MapText_Parse(kTwoParcels, &m, &error)) << error;
      return m;
    }();
    return map;
  }
  const KWW_DeviceSet& DeviceSet() override {
    static KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      EXPECT_TRUE(KWW_BuildMapDataSet(Map(), &s, &error)) << error;
      return s;
    }();
    return set;
  }
};

TEST_F(TwoParcelSearch, AnAccessRouteCrossesIntoTheNeighbouringParcel) {
  const MapRoad& street = Map().roads[0];
  const MapPoint a = street.shape[0].pos, b = street.shape[1].pos;
  PATH_LinkCandidate start{};
  ASSERT_EQ(PATH_FindStartLinks(3, 0, (a.lon + b.lon) / 2, (a.lat + b.lat) / 2, 0, &start), 0);
  start.lengthToFoot = start.lengthFromFoot = 0xFFFF;
  PlaceAround({start.parcelCode[0], start.parcelCode[1]});
  ASSERT_EQ(request.parcelCount, 2) << "the map holds two parcels";
  Init();
  lists.Starts(&request, {start});
  ctrl.rig->noConnections = true;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  // The parcel size of the sample's level 0 (75 x 112.5 arc-seconds) in 1/8 arc-second.
  EXPECT_EQ(ctrl.Context().cellSize[0], 600u);
  EXPECT_EQ(ctrl.Context().cellSize[1], 900u);
  ExpectResultsOnTheNetwork(Map());
}
}  // namespace
