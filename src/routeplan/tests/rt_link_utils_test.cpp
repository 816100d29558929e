// Route and link utilities: length codes, distances, the parcel scale, the connect point rule, and
// the fetch and resolution of node ring references over the parcel fixture.
#include <gtest/gtest.h>

#include <thread>

#include "mapdata/kwi_accessors.h"
#include "parcel_fixture.h"
#include "routeplan/rt_link_utils.h"

namespace {

TEST(RtLinkLength, DecodeAndEncodeAtTheExponentSteps) {
  struct {
    uint16_t code;
    int32_t metres;
  } decode[] = {{0xFFFF, -1}, {0x7FFF, 0}, {0x8005, 5}, {0x2123, 4656}, {0x0FFF, 4095}, {0x6001, 4096}};
  for (auto c : decode) EXPECT_EQ(rtDecodeLinkLength(c.code), c.metres) << std::hex << c.code;
  struct {
    int32_t metres;
    uint16_t code;
  } encode[] = {{0, 0x0000},       {4093, 0x0FFD},     {4094, 0x13FF},     {16372, 0x1FFD},
                {16373, 0x23FF},   {65489, 0x33FF},    {1047809, 0x53FF},  {4191233, 0x63FF},
                {5000000, 0x64C4}, {16777215, 0x6FFF}, {16777216, 0x6FFF}, {-5, 0x0000}};
  for (auto c : encode) {
    uint16_t code = 0;
    rtEncodeLinkLength(c.metres, &code);
    EXPECT_EQ(code, c.code) << c.metres;
  }
}

TEST(RtLinkLength, ApproxDistance) {
  struct {
    int32_t dx, dy;
    uint32_t d;
  } cases[] = {{300, 0, 300}, {0, -300, 300}, {100, -100, 140}, {-3, 4, 4}, {65535, 65535, 91749}, {0, 0, 0}};
  for (auto c : cases) EXPECT_EQ(rtApproxDistance(c.dx, c.dy), c.d) << c.dx << "," << c.dy;
}

TEST(RtLinkIds, RecordIdRange) {
  uint16_t withIds[7] = {0x0800, 0x4000, 0x0010, 3, 0xFFFF, 0xFFFF, 0xFFFF};  // first 0x10 (30 bits), span 3
  uint16_t noIds[7] = {0x0000, 0x0000, 0x0010, 3, 0xFFFF, 0xFFFF, 0xFFFF};
  struct {
    uint16_t id[2];
    int has;
  } cases[] = {{{0, 0x0F}, 0}, {{0, 0x10}, 1}, {{0xC000, 0x13}, 1}, {{0, 0x14}, 0}};
  for (auto c : cases) EXPECT_EQ(rtLinkRecordHasId(withIds, c.id), c.has) << c.id[1];
  uint16_t id[2] = {0, 0x10};
  EXPECT_EQ(rtLinkRecordHasId(noIds, id), 0);
}

TEST(RtParcelScale, UnitWordsDefaultsAndSelector) {
  struct {
    uint16_t ux, uy;
    double sx, sy;
  } cases[] = {{0x8000, 0x8000, 0.69, 0.56},
               {0x0045, 0x0038, 0.69, 0.56},
               {0x8003, 0x0096, 3.0, 1.5},
               {0x0000, 0x8002, 0.69, 2.0}};
  for (auto c : cases) {
    PF_Record r;
    r.unitX = c.ux;
    r.unitY = c.uy;
    std::vector<uint16_t> image = PF_ParcelImage(r, {});
    rtSetParcelScale(PF_View(image));
    double s[2];
    rtGetParcelScale(s);
    EXPECT_DOUBLE_EQ(s[0], c.sx) << std::hex << c.ux;
    EXPECT_DOUBLE_EQ(s[1], c.sy) << std::hex << c.uy;
  }
  int32_t column = 7, row = 7;
  EXPECT_EQ(rtGetSubParcelSelector(0x8011, &column, &row), 0);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(rtGetSubParcelSelector(0x4010, &column, &row), 1);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 1);
}

// The scale belongs to the thread that fetched: a search thread's parcel does not change the
// lengths the interface thread computes.
TEST(RtParcelScale, EachThreadKeepsItsOwn) {
  PF_Record mine, theirs;
  mine.unitX = 0x8002;
  theirs.unitX = 0x8009;
  std::vector<uint16_t> a = PF_ParcelImage(mine, {}), b = PF_ParcelImage(theirs, {});
  rtSetParcelScale(PF_View(a));
  double seen[2] = {};
  std::thread other([&] {
    rtSetParcelScale(PF_View(b));
    rtGetParcelScale(seen);
  });
  other.join();
  double s[2];
  rtGetParcelScale(s);
  EXPECT_DOUBLE_EQ(s[0], 2.0);
  EXPECT_DOUBLE_EQ(seen[0], 9.0);
}

// A 3 x 3 grid whose middle parcel holds two roads meeting at (2000, 1000): road 100 (ids 100-102)
// from the west, and road 200 leaving north; the node's two entries form a ring.
PF_Grid MiddleGrid() {
  PF_Grid g;
  PF_Record mid;
  mid.level = 4;
  mid.unitX = 0x8002;
  PF_Block b0;
  PF_Link a = PF_Road(100, {{1000, 1000}, {2000, 1000}, {3000, 1000}});
  a.points[1].ring = rtMakePosition(1, 0, 0);
  b0.links.push_back(a);
  b0.links.push_back(PF_Road(150, {{100, 100}, {200, 200}}));
  PF_Block empty;
  empty.empty = true;
  PF_Block b1;
  PF_Link c = PF_Road(200, {{2000, 1000}, {2000, 4000}});
  c.points[0].ring = rtMakePosition(0, 0, 1);
  b1.links.push_back(c);
  mid.blocks = {b0, b1, empty};
  g.parcels[{1, 1}].record = mid;
  PF_Record plain;
  plain.blocks = {b0};
  g.parcels[{2, 1}].record = plain;
  PF_Record bare;
  bare.noLinkSection = true;
  g.parcels[{0, 1}].record = bare;
  return g;
}

class RtConnectTest : public ParcelFixture {
 protected:
  RT_ConnectTarget Target(int column, int row, int16_t x, int16_t y, uint16_t selector = 0) {
    RT_ConnectTarget t;
    t.parcel = Code(column, row);
    t.point = KWI_PackXY(x, y);
    t.selector = selector;
    return t;
  }
};

TEST_F(RtConnectTest, ConnectPointIsTakenInsideTheParcel) {
  ASSERT_TRUE(Load(MiddleGrid()));
  struct {
    int16_t x, y;
    int column, row;
    int16_t ex, ey;
  } cases[] = {
      {4096, 100, 1, 1, 4095, 100},  // east edge: still this parcel
      {8192, 100, 2, 1, 4095, 100},  // one parcel further: the next one east
      {0, 0, 1, 1, 1, 1},            // the corner becomes the first unit inside
      {100, 4097, 1, 2, 100, 1},     // beyond the north edge
  };
  for (auto c : cases) {
    RT_ConnectTarget out;
    ASSERT_EQ(rtConvertConnectPoint(0, Code(1, 1), KWI_PackXY(c.x, c.y), &out), 1) << c.x << "," << c.y;
    EXPECT_EQ(out.parcel, Code(c.column, c.row)) << c.x << "," << c.y;
    EXPECT_EQ(KWI_XOf(out.point), c.ex);
    EXPECT_EQ(KWI_YOf(out.point), c.ey);
  }
  RT_ConnectTarget out;
  EXPECT_EQ(rtConvertConnectPoint(0, Code(2, 2), KWI_PackXY(100, 4097), &out), 0);  // north of the data
}

TEST_F(RtConnectTest, GetConnectLinkReadsAndFails) {
  ASSERT_TRUE(Load(MiddleGrid()));
  KWI_ParcelAccessor a;
  KWI_BlockView slot;
  EXPECT_EQ(rtGetConnectLink(nullptr, Target(1, 1, 10, 10), &slot), RT_ERR_NO_ACCESSOR);
  EXPECT_EQ(rtGetConnectLink(&a, Target(2, 2, 10, 4097), &slot), RT_ERR_CONVERT);

  ASSERT_EQ(rtGetConnectLink(&a, Target(1, 1, 10, 10), &slot), 0u)
      << std::hex << a.GetStatus() << " " << server_->requests.size();
  EXPECT_EQ(slot.Base(), a.GetDataPtr());
  EXPECT_EQ(rtParcelCodeOf(slot), Code(1, 1));
  EXPECT_EQ(rtGetCurrentLevel(), 4);
  double s[2];
  rtGetParcelScale(s);
  EXPECT_DOUBLE_EQ(s[0], 2.0);
  ASSERT_FALSE(server_->requests.empty());
  EXPECT_EQ(server_->requests.back().kind, PF_ParcelServer::Request::kReadEx);

  // A failing read keeps the slot; so does a read that reports no status and holds no block.
  KWI_BlockView held = slot;
  server_->FailReads(1, 0xF0580008u);
  EXPECT_EQ(rtGetConnectLink(&a, Target(1, 1, 10, 10), &slot), RT_ERR_READ);
  EXPECT_EQ(slot.Base(), held.Base());
  server_->FailReads(1, 0);
  KWI_BlockView none;
  EXPECT_EQ(rtGetConnectLink(&a, Target(1, 1, 10, 10), &none), RT_ERR_READ);
  EXPECT_TRUE(none.Empty());

  // No data at all, and a record without link section (the slot then holds it).
  EXPECT_EQ(rtGetConnectLink(&a, Target(2, 2, 10, 10), &slot), RT_ERR_READ);
  EXPECT_EQ(rtGetConnectLink(&a, Target(0, 1, 10, 10), &slot), RT_ERR_NO_LINK_SECTION);
  EXPECT_EQ(rtParcelCodeOf(slot), Code(0, 1));
}

TEST_F(RtConnectTest, SubParcelSelectorReadsThatSubParcel) {
  PF_Grid g = MiddleGrid();
  PF_Parcel divided;
  for (int k = 0; k < 4; ++k) {
    PF_Record r;
    r.level = static_cast<uint8_t>(10 + k);
    r.blocks = {PF_Block{false, 0x7, {PF_Road(1000 + 10 * k, {{1, 1}, {2, 2}})}}};
    divided.subParcels.push_back(r);
  }
  g.parcels[{1, 0}] = divided;
  ASSERT_TRUE(Load(g));
  KWI_ParcelAccessor a;
  KWI_BlockView slot;
  ASSERT_EQ(rtGetConnectLink(&a, Target(1, 0, 10, 10, 0x4011), &slot), 0u);
  EXPECT_EQ(rtGetCurrentLevel(), 13);
  EXPECT_EQ(rtParcelSelectorOf(slot), 0x4011);
  const PF_ParcelServer::Request& r = server_->requests.back();
  EXPECT_EQ(r.kind, PF_ParcelServer::Request::kRead);
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.b, 1);
}

TEST_F(RtConnectTest, ConnectLinkRefReadsOnlyWhenItMust) {
  ASSERT_TRUE(Load(MiddleGrid()));
  KWI_ParcelAccessor a;
  KWI_BlockView slot;
  RT_LinkRef ref;
  ref.ref = rtMakePosition(1, 0, 0);
  ref.target = Target(1, 1, 2000, 1000);
  uint16_t boundary = 0;
  ASSERT_EQ(rtConnectLinkRef(&a, ref, &slot, &boundary), 0u);
  size_t reads = server_->ReadCount();
  EXPECT_EQ(reads, 1u);
  // The same parcel again: the held record serves.
  ASSERT_EQ(rtConnectLinkRef(&a, ref, &slot, &boundary), 0u);
  EXPECT_EQ(server_->ReadCount(), reads);
  EXPECT_EQ(boundary, 0);

  // Across the east edge into the undivided neighbour: read, no sub-parcel flag.
  ref.ref = 0x20000000u | (2u << 25) | rtMakePosition(0, 0, 0);
  ref.target = Target(1, 1, 4096, 1000);
  ASSERT_EQ(rtConnectLinkRef(&a, ref, &slot, &boundary), 0u);
  EXPECT_EQ(server_->ReadCount(), reads + 1);
  EXPECT_EQ(rtParcelCodeOf(slot), Code(2, 1));
  EXPECT_EQ(boundary, 0);
  // Across the north edge of the top row: nothing there.
  ref.ref = 0x20000000u | rtMakePosition(0, 0, 0);
  ref.target = Target(1, 2, 100, 4096);
  EXPECT_EQ(rtConnectLinkRef(&a, ref, &slot, &boundary), RT_ERR_NO_CROSSING);
}

TEST_F(RtConnectTest, ResolveLinkRef) {
  ASSERT_TRUE(Load(MiddleGrid()));
  KWI_ParcelAccessor a;
  KWI_BlockView slot;
  RT_ConnectResult c;
  c.recordSlot = &slot;
  uint16_t boundary = 0;
  RT_LinkRef ref;
  ref.target = Target(1, 1, 2000, 1000);

  // The ring entry of road 100's middle point names road 200's first point.
  ref.ref = rtMakePosition(1, 0, 0);
  ASSERT_EQ(rtResolveLinkRef(&a, ref, &c, &boundary), 0u);
  EXPECT_EQ(c.parcel, Code(1, 1));
  EXPECT_EQ(c.selector, 0);
  EXPECT_EQ(c.pointIndex, 0);
  EXPECT_EQ(c.reference, ref.ref);
  EXPECT_EQ(c.blockFlags, 0x7);
  EXPECT_EQ(rtRefKind(c.entryWord), RT_POINT_FIRST);
  EXPECT_EQ(rtRefPosition(c.entryWord), rtMakePosition(0, 0, 1));  // back round the ring
  uint16_t w2;
  ASSERT_TRUE(c.record.Word(2, &w2));
  EXPECT_EQ(w2, 2);  // road 200 has two points

  struct {
    uint32_t ref;
    AL_Status status;
    const char* what;
  } failures[] = {
      {rtMakePosition(0, 0, 0x1FF), RT_ERR_NO_POINT, "names no point"},
      {rtMakePosition(2, 0, 0), RT_ERR_EMPTY_BLOCK, "empty block"},
      {rtMakePosition(5, 0, 0), RT_ERR_EMPTY_BLOCK, "block not in the directory"},
      {rtMakePosition(0, 2, 0), RT_ERR_BAD_RECORD, "record index beyond the block"},
      {rtMakePosition(0, 1, 2), RT_ERR_BAD_RECORD, "point beyond the record"},
  };
  for (auto f : failures) {
    ref.ref = f.ref;
    EXPECT_EQ(rtResolveLinkRef(&a, ref, &c, &boundary), f.status) << f.what;
  }
}

// A link block whose record lengths are damaged: a zero length would repeat a record forever and a
// length beyond the block would read past it.
TEST(RtLinkSection, DamagedRecordLengthsEndTheWalk) {
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}}), PF_Road(5, {{3, 3}, {4, 4}})}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, {});
  KWI_BlockView parcel = PF_View(image), section;
  ASSERT_TRUE(rtLinkSection(parcel, &section));
  RT_LinkRecord rec;
  ASSERT_EQ(rtFindLinkRecord(section, 0, 1, &rec), 0u);
  size_t first = static_cast<size_t>(section.Base() - parcel.Base()) / 2 + 4 + 2 + 1;  // block 0's record 0
  for (uint16_t bad : {uint16_t{0}, uint16_t{0xFFF}}) {
    std::vector<uint16_t> broken = image;
    broken[first] = static_cast<uint16_t>((broken[first] & 0xF000) | bad);
    KWI_BlockView s;
    ASSERT_TRUE(rtLinkSection(PF_View(broken), &s));
    EXPECT_EQ(rtFindLinkRecord(s, 0, 1, &rec), RT_ERR_BAD_RECORD) << bad;
  }
}

}  // namespace
