// The end-link loaders on a drawn grid of parcels: the areas around a section end read into the
// slot table with duplicates of a merged block removed, the data id tables, the position loader
// crossing parcel edges by direction, the loader by reference word, and the 32-slot limit.
#include "routeplan/path_end_links.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_records.h"
#include "parcel_fixture.h"
#include "routeplan/path_parcel_slots.h"

namespace {

// One block with one short road in the corner. That is enough to give a parcel a record, since
// these tests check which parcel is read and at what position, not its geometry.
PF_Record Plain() {
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{10, 10}, {20, 20}})}}};
  return r;
}

class EndLinkTest : public ParcelFixture {
 protected:
  // The slot table is global and keeps its accessors after a load returns, so it is emptied while
  // the fixture they were read through still stands. Slots left occupied would also shift the slot
  // indexes that the next test checks.
  void TearDown() override {
    PATH_ParcelSlots_ReleaseAll();
    ParcelFixture::TearDown();
  }
  // Parcels are keyed {column, row}. (1, 1) has a neighbour across each edge and corner, while a
  // step outwards from the rim, such as north from (1, 2), finds no parcel.
  static PF_Grid Grid() {
    PF_Grid g;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record = Plain();
    return g;
  }
  // Needs at least one request made before, because back() on an empty vector is undefined.
  const PF_ParcelServer::Request& LastRead() const { return server_->requests.back(); }
};

TEST_F(EndLinkTest, CollectKeepsOneCopyOfARecordReachedThroughAMergedBlock) {
  // The top two bits decide. 0x8011 starts with binary 10 and marks the same merged block, so the
  // copy goes; 0x0000 starts with 00, so the entry stays although its record carries the code of
  // (1, 1).
  for (uint16_t selector : {uint16_t(0x8011), uint16_t(0x0000)}) {
    SCOPED_TRACE(selector);
    PF_Grid g = Grid();
    // (2, 1) is served by a record of (1, 1)'s code: with top bits 10 it is that merged block again.
    g.parcels[{2, 1}].record.code = Code(1, 1);
    g.parcels[{2, 1}].record.selector = selector;
    ASSERT_TRUE(Load(g));
    int32_t lon, lat;
    LonLatOf(1, 1, 4064, 2048, &lon, &lat);  // beside the east edge of (1, 1)
    PATH_EndLinkTable table;
    // The 1 returned means success, not one entry; the number of entries is in table.count.
    ASSERT_EQ(PATH_CollectEndLinks(lon, lat, 0, &table), 1);
    std::vector<KWI_ParcelCode> parcels;
    for (int i = 0; i < table.count; ++i) parcels.push_back(table.entries[i].parcel);
    if (selector == 0x8011) {
      EXPECT_EQ(std::count(parcels.begin(), parcels.end(), Code(2, 1)), 0);
      EXPECT_TRUE(table.entries[table.count].record.Empty());  // the place it left is cleared
    } else {
      EXPECT_EQ(std::count(parcels.begin(), parcels.end(), Code(2, 1)), 1);
    }
    // Holds for both selectors: the parcel containing the point stays at the front, whatever is
    // removed behind it.
    EXPECT_EQ(parcels[0], Code(1, 1));
    // Both accessors stay parked: the records stay readable until the release.
    EXPECT_NE(PATH_ParcelSlots[0], nullptr);
    EXPECT_NE(PATH_ParcelSlots[1], nullptr);
    // The entry views the accessor's own buffer and is no copy, so it must not be used after its
    // slot is released.
    EXPECT_EQ(table.entries[0].record.Base(), PATH_ParcelSlots[0]->GetDataPtr());
    PATH_ParcelSlots_ReleaseAll();
    // Called by hand to give the second selector a fresh fixture; the framework's own TearDown
    // pairs with the last SetUp.
    TearDown();
    SetUp();
  }
}

TEST_F(EndLinkTest, FailedReadsFreeTheirSlotAndIdTablesAreFilled) {
  PF_Grid g = Grid();
  g.parcels[{1, 1}].record.dataIds = {1};
  ASSERT_TRUE(Load(g));
  int32_t lon, lat;
  LonLatOf(1, 1, 2048, 2048, &lon, &lat);
  PATH_EndLinkTable table;
  // The first argument is how many reads are to fail. 100 is more than the nine parcels drawn, so
  // no read of this collection succeeds.
  server_->FailReads(100, 0xF0580007u);
  EXPECT_EQ(PATH_CollectEndLinks(lon, lat, 0, &table), 0);
  // A failed read in a collection gives its slot back, unlike a failed single load, which keeps
  // it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PATH_ParcelSlots[i], nullptr);
  server_->FailReads(0, 0);
  ASSERT_EQ(PATH_CollectEndLinks(lon, lat, 0, &table), 1);
  ASSERT_GE(table.count, 1);
  ASSERT_EQ(table.entries[0].parcel, Code(1, 1));
  EXPECT_TRUE(table.entries[0].dataIds.Empty());
  // Collecting leaves the id tables empty; they are filled by this second step, which works on the
  // entries already in the table.
  PATH_FillEndLinkIds(&table);
  uint32_t mark = 0;
  ASSERT_TRUE(table.entries[0].dataIds.Dword(0, &mark));
  EXPECT_EQ(mark, KWI_DATA_ID_MARK);
  // A parcel without the table has none.
  LonLatOf(0, 0, 2048, 2048, &lon, &lat);
  ASSERT_EQ(PATH_CollectEndLinks(lon, lat, 0, &table), 1);
  PATH_FillEndLinkIds(&table);
  // Written as an equivalence, so it holds whether or not the area around (0, 0) takes in (1, 1),
  // the one parcel drawn with ids.
  for (int i = 0; i < table.count; ++i) EXPECT_EQ(table.entries[i].dataIds.Empty(), !(table.entries[i].parcel == Code(1, 1)));
}

TEST_F(EndLinkTest, PositionLoaderCrossesTheEdgeItsDirectionLeadsOver) {
  ASSERT_TRUE(Load(Grid()));
  // x and y are the query position inside (1, 1), in units from 0 to 4095. Directions are eighths
  // of a turn, clockwise from north at 0. readX and readY are the position handed to the read, in
  // the units of the parcel that is read.
  struct Row {
    const char* what;
    int16_t x, y;
    uint16_t direction;
    int column, row;  // the parcel read
    int16_t readX, readY;
  } rows[] = {
      {"north edge, direction 0: the neighbour above at its bottom", 96, 4090, 0, 1, 2, 96, 0},
      {"no edge, direction 2: own parcel, middle height", 96, 96, 2, 1, 1, 96, 2049},
      {"east edge, direction 2: the east neighbour at its west edge", 4090, 704, 2, 2, 1, 0, 704},
      {"north-east corner, direction 1", 4090, 4090, 1, 2, 2, 0, 0},
      {"east edge low, direction 1: east neighbour, top-left", 4090, 2016, 1, 2, 1, 0, 4095},
      {"south edge, direction 4", 288, 0, 4, 1, 0, 288, 4095},
      {"south-west corner, direction 5", 0, 0, 5, 0, 0, 4095, 4095},
      {"west edge, direction 7, not high: west neighbour, top-right", 0, 2016, 7, 0, 1, 4095, 4095},
      {"west edge, direction 3: an edge it does not lead over keeps the own parcel", 0, 2016, 3, 1, 1, 0, 2016},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int32_t lon, lat;
    LonLatOf(1, 1, r.x, r.y, &lon, &lat);
    PATH_SingleLink link;
    EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, r.direction, &link), 1u);
    EXPECT_EQ(link.count, 1);
    EXPECT_EQ(link.id[0], Code(r.column, r.row).latWord);
    EXPECT_EQ(link.id[1], Code(r.column, r.row).lonWord);
    // The position loader reads by position, so a and b hold x and y here; for the reference
    // loader they hold the two selectors.
    EXPECT_EQ(LastRead().kind, PF_ParcelServer::Request::kReadEx);
    EXPECT_EQ(LastRead().parcel, Code(r.column, r.row));
    EXPECT_EQ(LastRead().a, r.readX);
    EXPECT_EQ(LastRead().b, r.readY);
    PATH_ParcelSlots_ReleaseAll();
  }
  int32_t lon, lat;
  LonLatOf(1, 1, 100, 100, &lon, &lat);
  PATH_SingleLink link;
  size_t reads = server_->requests.size();
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 8, &link), 1u) << "no edge to cross: direction 8 reads too";
  EXPECT_EQ(server_->requests.size(), reads + 1);
  LonLatOf(1, 1, 0, 2016, &lon, &lat);
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 8, &link), 0u) << "an edge with no direction to it";
  // (1, 2) is in the top row, so direction 0 leads to a row 3 that the grid does not have.
  LonLatOf(1, 2, 100, 4090, &lon, &lat);
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 0, &link), 0u) << "no parcel beyond the data";
}

TEST_F(EndLinkTest, ReferenceLoaderTakesSelectorsOnlyFromTopBitsZeroOne) {
  PF_Grid g = Grid();
  PF_Parcel divided;
  divided.subParcels.assign(4, Plain());
  g.parcels[{1, 1}] = divided;
  ASSERT_TRUE(Load(g));
  PATH_SingleLink link;
  const KWI_ParcelCode c = Code(1, 1);
  // 0x4035 has top bits 01, so the lowest digit 5 becomes the first selector and the next digit 3
  // the second. Only the request is checked for this load.
  PATH_LoadLinkByRef(c.latWord, c.lonWord, 0x4035, &link);
  EXPECT_EQ(LastRead().kind, PF_ParcelServer::Request::kRead);
  EXPECT_EQ(LastRead().a, 5);
  EXPECT_EQ(LastRead().b, 3);
  // With top bits 10 the same low digits are ignored and both selectors are sent as 0.
  EXPECT_EQ(PATH_LoadLinkByRef(c.latWord, c.lonWord, 0x8035, &link), 1u);
  EXPECT_EQ(LastRead().a, 0);
  EXPECT_EQ(LastRead().b, 0);
  EXPECT_EQ(LastRead().level, 0);
  EXPECT_EQ(link.id[0], c.latWord);
  EXPECT_EQ(link.id[1], c.lonWord);
  EXPECT_EQ(PATH_LoadLinkByRef(c.latWord, c.lonWord, 0x4011, &link), 1u);
  // No release came between the three loads, so they hold slots 0, 1 and 2 in order.
  EXPECT_EQ(link.record.Base(), PATH_ParcelSlots[2]->GetDataPtr());
}

TEST_F(EndLinkTest, ThirtyTwoSingleLoadsFillTheTableUntilItIsReleased) {
  ASSERT_TRUE(Load(Grid()));
  int32_t lon, lat;
  LonLatOf(1, 1, 100, 100, &lon, &lat);
  PATH_SingleLink link;
  server_->FailReads(1, 0xF0580007u);
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 2, &link), 0u);
  EXPECT_NE(PATH_ParcelSlots[0], nullptr) << "a failed single load keeps its slot";
  // The failed load holds slot 0, so 31 more loads take slots 1 to 31 and fill the table.
  for (int i = 1; i < 32; ++i) EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 2, &link), 1u) << i;
  size_t reads = server_->requests.size();
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 2, &link), 0u);
  EXPECT_EQ(PATH_LoadLinkByRef(Code(1, 1).latWord, Code(1, 1).lonWord, 0, &link), 0u);
  EXPECT_EQ(link.count, 0);
  // With no free slot both loaders give up before asking the server, so the request count stands
  // still.
  EXPECT_EQ(server_->requests.size(), reads);
  PATH_ParcelSlots_ReleaseAll();
  EXPECT_EQ(PATH_LoadLinkAtPosition(lon, lat, 0, 2, &link), 1u);
}

}  // namespace
