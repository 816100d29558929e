// The map data's sub-link lengths for the travel-time calculator, on parcels served from a drawn grid:
// the route link's parcel and its neighbours are searched, a record counts once, and what is not
// there is unknown.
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
    // One metre per local unit: a 3-4-5 road of 500 m in the middle parcel, 700 m in its east
    // neighbour, 10 m in the south-west corner parcel.
    g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(100, {{0, 0}, {150, 200}, {300, 400}})}}};
    g.parcels[{2, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(200, {{0, 0}, {0, 700}})}}};
    g.parcels[{0, 0}].record.blocks = {PF_Block{false, 0x7, {PF_Road(300, {{0, 0}, {0, 10}})}}};
    ASSERT_TRUE(Load(g));
  }
  void Near(int column, int row) {
    uint8_t code[8];
    PATH_PutLe32(code, Code(column, row).latWord);
    PATH_PutLe32(code + 4, Code(column, row).lonWord);
    network_.Near(0, code);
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
      {"the route link's parcel", 0, 101, 500},
      {"a further id of the same record", 0, 102, 0},
      {"a neighbour parcel", 0, 200, 700},
      {"the first record again after another", 0, 100, 500},
      {"a diagonal neighbour", 0, 300, 10},
      {"an id no record holds", 0, 999, ETA_UNKNOWN},
      {"another level", 1, 200, ETA_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(network_.SubLinkLength(c.level, c.id), c.metres) << c.what;
  Near(0, 0);  // the east road is two parcels away from here
  EXPECT_EQ(network_.SubLinkLength(0, 200), ETA_UNKNOWN);
  EXPECT_EQ(network_.SubLinkLength(0, 101), 500u);
}

}  // namespace
