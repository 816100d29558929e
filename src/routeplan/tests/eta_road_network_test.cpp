// The map data's sub-link lengths for the travel-time calculator, on parcels served from a drawn grid:
// the route link's parcel and its neighbours are searched, an id measures the segment it starts
// (every piece of it, where parcel edges cut it), what is not there is unknown, and a walk follows
// its road from parcel to parcel.
#include "routeplan/eta_road_network.h"

#include <gtest/gtest.h>

#include "parcel_fixture.h"
#include "routeplan/path_bytes.h"

namespace {

class MapRoadNetwork : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Grid g;
    // One metre per local unit: a road of two 3-4-5 segments, 250 m and 500 m, in the middle parcel,
    // 700 m in its east neighbour, 10 m in the south-west corner parcel.
    g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(100, {{0, 0}, {150, 200}, {450, 600}})}}};
    g.parcels[{2, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(200, {{0, 0}, {0, 700}})}}};
    g.parcels[{0, 0}].record.blocks = {PF_Block{false, 0x7, {PF_Road(300, {{0, 0}, {0, 10}})}}};
    ASSERT_TRUE(Load(g));
  }
  void Near(int column, int row) {
    uint8_t code[8];
    PATH_PutLe32(code, Code(column, row).latWord);
    PATH_PutLe32(code + 4, Code(column, row).lonWord);
    network_.Near(0, code, 0);
  }
  ETA_MapRoadNetwork network_;
};

TEST_F(MapRoadNetwork, LengthsOfTheSubLinksAroundTheRouteLink) {
  EXPECT_EQ(network_.SubLinkLength(0, 100), ETA_UNKNOWN);  // nothing to search around yet
  Near(1, 1);
  struct Case {
    const char* what;
    uint16_t level;
    uint32_t id;
    uint32_t metres;
  } cases[] = {
      {"the second segment of a record in the route link's parcel", 0, 101, 500},
      {"the record's last point, which starts no segment", 0, 102, 0},
      {"a neighbour parcel", 0, 200, 700},
      {"the record's first segment", 0, 100, 250},
      {"a diagonal neighbour", 0, 300, 10},
      {"an id no record holds", 0, 999, ETA_UNKNOWN},
      {"another level", 1, 200, ETA_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(network_.SubLinkLength(c.level, c.id), c.metres) << c.what;
  Near(0, 0);  // the east road is two parcels away from here
  EXPECT_EQ(network_.SubLinkLength(0, 200), ETA_UNKNOWN);
  EXPECT_EQ(network_.SubLinkLength(0, 101), 500u);
}

// A road east along y = 1,000 through four parcels, one record of two ids per parcel.
class RoadThroughParcels : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Grid g;
    g.columns = 5;
    for (int k = 0; k < 4; ++k)
      g.parcels[{1 + k, 1}].record.blocks = {
          PF_Block{false, 0x7, {PF_Road(500 + 2 * static_cast<uint32_t>(k), {{0, 1000}, {4096, 1000}})}}};
    ASSERT_TRUE(Load(g));
  }
  void Near(int column, int row) {
    uint8_t code[8];
    PATH_PutLe32(code, Code(column, row).latWord);
    PATH_PutLe32(code + 4, Code(column, row).lonWord);
    network_.Near(0, code, 0);
  }
  std::vector<uint32_t> Walk(std::initializer_list<uint32_t> ids) {
    std::vector<uint32_t> metres;
    for (uint32_t id : ids) metres.push_back(network_.SubLinkLength(0, id));
    return metres;
  }
  ETA_MapRoadNetwork network_;
};

TEST_F(RoadThroughParcels, AWalkFollowsItsRoadBeyondTheParcelsAroundTheRouteLink) {
  // Eastwards from the first parcel: the third and fourth records lie two and three parcels away;
  // each record's second id is its last point.
  Near(1, 1);
  network_.Direction(false);
  EXPECT_EQ(Walk({500, 501, 502, 503, 504, 505, 506, 507}),
            (std::vector<uint32_t>{4096, 0, 4096, 0, 4096, 0, 4096, 0}));
  // Westwards from the last one: each segment is entered at its east end.
  Near(4, 1);
  network_.Direction(true);
  EXPECT_EQ(Walk({506, 505, 504, 503, 502, 501, 500}), (std::vector<uint32_t>{4096, 0, 4096, 0, 4096, 0, 4096}));
  // A road that ends: nothing further along it, nor around the route link.
  Near(4, 1);
  network_.Direction(false);
  EXPECT_EQ(Walk({506, 507, 508}), (std::vector<uint32_t>{4096, 0, ETA_UNKNOWN}));
}

// One straight segment east along y = 1,000 cut by the parcel edges into four pieces, each a record
// holding the segment's two ids (as the map writer cuts a segment), then a segment of 300 m on in
// the last parcel: the segment's length is all of its pieces, also those beyond the parcels around
// the route link, whichever way it is walked.
class RoadCutByParcelEdges : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Grid g;
    g.columns = 5;
    g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(600, {{1000, 1000}, {4096, 1000}})}}};
    g.parcels[{2, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(600, {{0, 1000}, {4096, 1000}})}}};
    g.parcels[{3, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(600, {{0, 1000}, {4096, 1000}})}}};
    g.parcels[{4, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(600, {{0, 1000}, {500, 1000}, {800, 1000}})}}};
    ASSERT_TRUE(Load(g));
  }
};

TEST_F(RoadCutByParcelEdges, ASegmentMeasuresEveryPieceOfIt) {
  const uint32_t whole = 3096 + 4096 + 4096 + 500;
  const struct {
    const char* name;
    int near;
    bool down;
    std::vector<uint32_t> ids, metres;
  } cases[] = {
      {"eastwards from the route link's west end", 1, false, {600, 601, 602}, {whole, 300, 0}},
      {"westwards from its east end", 4, true, {601, 600}, {300, whole}},
  };
  for (const auto& c : cases) {
    ETA_MapRoadNetwork network;
    uint8_t code[8];
    PATH_PutLe32(code, Code(c.near, 1).latWord);
    PATH_PutLe32(code + 4, Code(c.near, 1).lonWord);
    network.Near(0, code, 0);
    network.Direction(c.down);
    std::vector<uint32_t> metres;
    for (uint32_t id : c.ids) metres.push_back(network.SubLinkLength(0, id));
    EXPECT_EQ(metres, c.metres) << c.name;
  }
}

TEST(RoadWalkPoint, TheEndMovesOnAwayFromTheStartAndOffTheParcelEdge) {
  struct Case {
    int32_t start[2], end[2], extended[2];
  } cases[] = {
      {{0, 1000}, {4096, 1000}, {4086 + 256, 1000}},  // east edge: in by 10, then on
      {{4096, 1000}, {0, 1000}, {10 - 256, 1000}},    // west edge
      {{100, 100}, {300, 50}, {556, -206}},
      {{300, 300}, {300, 300}, {300, 300}},           // no way to go on: stays
  };
  for (const Case& c : cases) {
    int32_t at[2] = {c.end[0], c.end[1]};
    ETA_MapRoadNetwork::NudgeFromEdge(at);
    ETA_MapRoadNetwork::ExtendPoint(c.start, at);
    EXPECT_EQ(at[0], c.extended[0]) << c.end[0] << "," << c.end[1];
    EXPECT_EQ(at[1], c.extended[1]) << c.end[0] << "," << c.end[1];
  }
}

}  // namespace
