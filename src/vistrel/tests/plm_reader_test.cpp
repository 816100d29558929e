// The ".plm" reader against golden bytes written by hand from the byte tables of src/vistrel/README.md
// and against tiles made by our own writer, with damaged blocks and the cache rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "told_damage.h"
#include "gridsquare/gridsquare.h"
#include "tilewriter/tile_writer.h"
#include "vistrel/plm_reader.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

struct Shape {
  int16_t id;
  std::vector<PlmPoint> points;
};

// The one block of a record as (id, points) shapes; checks the block's identity on the way.
std::vector<Shape> ShapesOf(const TileRecord& r) {
  std::vector<Shape> out;
  if (r.blockCount == 0) return out;
  EXPECT_EQ(r.blockCount, 1);
  TileBlock b;
  uint32_t next = 0;
  EXPECT_TRUE(r.BlockAt(0, &b, &next));
  EXPECT_EQ(b.kind, 8);
  EXPECT_EQ(b.subKind, 4);
  EXPECT_EQ(b.styleIndex, 0);
  EXPECT_EQ(b.layer, 0x40);
  EXPECT_EQ(next, r.BlockBytes());
  for (int i = 0; i < b.count; ++i) {
    PlmShapeView s;
    EXPECT_TRUE(ReadPlmShape(r, b.ShapeWord(i), &s));
    Shape sh{s.id, {}};
    for (int k = 0; k < s.pointCount; ++k) sh.points.push_back(s.Point(k));
    out.push_back(sh);
  }
  return out;
}

TileKey KeyOfSquare(int32_t mesh) {
  int32_t x = 0, y = 0;
  MeshToGrid(mesh, 7, 0, 0, &x, &y);
  return MakeTileKey(x, y, 7);
}

TEST(TileKey, Packing) {
  // (54784 << 29) | (142976 << 5) | 7: y's low three bits are 0, so the low word holds x and level.
  const TileKey k = MakeTileKey(142976, 54784, 7);
  EXPECT_EQ(k.low, 0x0045D007u);
  EXPECT_EQ(k.high, 0x00001AC0u);
  int32_t x, y, level;
  SplitTileKey(MakeTileKey(142976, 54785, 7), &x, &y, &level);
  EXPECT_EQ(x, 142976);
  EXPECT_EQ(y, 54785);
  EXPECT_EQ(level, 7);
}

// One point with id 42 at x12 0x123, y12 0x456 in square 533945 (origin 142976, 54784).
const std::vector<uint8_t> kGoldenBlock = {
    'D',  0x12,                    // tag and a one-byte length (18, the whole block)
    0x76, 0xE7, 0x30, 0x00,        // level 7, latitude 32,870,400 + 82,944,000
    0x11, 0x8E, 0xBA, 0x00,        // longitude 128,678,400 + 165,888,000
    0x10, 0x81, 0x00, 0x00, 0x80,  // 2008-04-01, coordinates, plain form
    0x80, 0x2A, 0x12, 0x34, 0x56,  // last point, id 42, x12 0x123, y12 0x456
};

TEST(PlmBuilder, GoldenBlock) {
  CPlmBuilder b;
  auto r = b.Parse(kGoldenBlock.data(), static_cast<uint32_t>(kGoldenBlock.size()));
  EXPECT_EQ(r->headWord, 0x10810000u);
  EXPECT_EQ(r->version, 1);
  const auto shapes = ShapesOf(*r);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].id, 42);
  ASSERT_EQ(shapes[0].points.size(), 1u);
  // 128,678,400 + 291 * 115,200 / 4096 (8184.375) and 32,870,400 + 1110 * 76,800 / 4096 (20812.5).
  EXPECT_EQ(shapes[0].points[0].longitude, 128686584);
  EXPECT_EQ(shapes[0].points[0].latitude, 32891212);
  EXPECT_EQ(r->shapeAreaSize, 12u);
  EXPECT_EQ(r->areaSize, kTileHeaderBytes + 12);
  EXPECT_EQ(r->shapes.size(), 12u + kTileRecordSlack);
}

TEST(PlmBuilder, EveryTruncationAndCorruptionGivesTheEmptyRecord) {
  CPlmBuilder b;
  for (size_t n = 0; n < kGoldenBlock.size(); ++n) {
    SCOPED_TRACE(n);
    auto r = b.Parse(kGoldenBlock.data(), static_cast<uint32_t>(n));
    EXPECT_EQ(r->blockCount, 0);
    EXPECT_EQ(r->shapeAreaSize, 0u);
  }
  // The last-point bit cleared: the list runs past the block.
  std::vector<uint8_t> open = kGoldenBlock;
  open[15] = 0x00;
  EXPECT_EQ(b.Parse(open.data(), static_cast<uint32_t>(open.size()))->blockCount, 0);
  // A five-byte head on a block too short for it.
  std::vector<uint8_t> head = {'D', 0xC0, 0, 0};
  EXPECT_EQ(b.Parse(head.data(), static_cast<uint32_t>(head.size()))->blockCount, 0);
}

TEST(PlmBuilder, ScratchOverflowGivesTheEmptyRecord) {
  // Alternating ids make one shape per point; 800 shape entries do not fit the 3,072-byte block area.
  PlmSourceTile t;
  t.mesh = 533945;
  for (int i = 0; i < 800; ++i) t.points.push_back({static_cast<int16_t>(1 + i % 2), 128680000, 32880000});
  std::vector<uint8_t> block;
  std::string err;
  ASSERT_TRUE(WritePlmBlock(t, &block, &err)) << err;
  CPlmBuilder b;
  EXPECT_EQ(b.Parse(block.data(), static_cast<uint32_t>(block.size()))->blockCount, 0);
  // 750 shapes still fit: the limit is the stored capacity, not fewer.
  t.points.resize(750);
  ASSERT_TRUE(WritePlmBlock(t, &block, &err)) << err;
  auto r = b.Parse(block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(ShapesOf(*r).size(), 750u);
}

class PlmReaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    PlmSourceTile plain;
    plain.mesh = 533945;
    // id 10 twice, then 20, then 10 again: three shapes; and a leading id 0 that no shape lists.
    plain.points = {{0, 128679000, 32871000},
                    {10, 128686584, 32891212},
                    {10, 128700000, 32900000},
                    {20, 128750000, 32940000},
                    {10, 128793571, 32947181}};  // the square's last stored position
    PlmSourceTile grouped;
    grouped.mesh = 533946;
    grouped.grouped = true;
    grouped.groups = {{{{5, 128800000, 32880000}, {5, 128810000, 32880000}}, {{6, 128820000, 32890000}}},
                      {{{7, 128830000, 32900000}}}};
    PlmSourceTile filler;
    filler.mesh = 533947;
    filler.head = PlmHead::kFiller;
    filler.points = {{30, 128920000, 32880000}};
    PlmSourceTile longHead;
    longHead.mesh = 533955;
    longHead.head = PlmHead::kLong;
    longHead.points = {{40, 128690000, 32950000}, {41, 128700000, 32950000}};
    PlmSourceTile noHead;  // a block starting with a 0 byte is read from that byte on
    noHead.mesh = 533956;
    noHead.head = PlmHead::kNone;
    noHead.rawPosition = true;
    noHead.positionWord1 = 0x00F00000u;  // level 0, latitude field 15,728,640
    noHead.positionWord2 = 0x118EBA00u;
    noHead.points = {{50, 128678400 + 900, -67215360 + 1200}};
    tiles_ = {plain, grouped, filler, longHead, noHead};
    std::vector<uint8_t> file;
    std::string err;
    ASSERT_TRUE(WritePlmFile(tiles_, &file, &err)) << err;
    dev_.Write("Storage Card/logo/5339.plm", std::string(file.begin(), file.end()));
    reader_.SetFolder(u"\\Storage Card\\logo");
  }

  const TileRecord* Get(TileKey k) {
    const TileRecord* r = nullptr;
    EXPECT_EQ(reader_.GetTile(k.low, k.high, &r), 0);
    return r;
  }

  TempDeviceRoot dev_;
  std::vector<PlmSourceTile> tiles_;
  CPlmReader reader_;
};

TEST_F(PlmReaderFiles, TilesReadBackAsTheirSource) {
  struct Want {
    int tile;
    std::vector<std::vector<int>> shapes;  // point indexes of the source, per shape
  } wants[] = {
      {0, {{1, 2}, {3}, {4}}},
      {1, {}},  // the grouped form draws nothing
      {2, {{0}}},
      {3, {{0}, {1}}},
      {4, {{0}}},
  };
  for (const Want& w : wants) {
    const PlmSourceTile& t = tiles_[w.tile];
    SCOPED_TRACE(t.mesh);
    const TileRecord* r = Get(KeyOfSquare(t.mesh));
    ASSERT_NE(r, nullptr);
    const auto shapes = ShapesOf(*r);
    ASSERT_EQ(shapes.size(), w.shapes.size());
    for (size_t s = 0; s < shapes.size(); ++s) {
      ASSERT_EQ(shapes[s].points.size(), w.shapes[s].size());
      for (size_t k = 0; k < w.shapes[s].size(); ++k) {
        const PlmSourcePoint want = PlmStoredPoint(t, t.points[w.shapes[s][k]]);
        EXPECT_EQ(shapes[s].id, want.id);
        EXPECT_EQ(shapes[s].points[k].longitude, want.longitude);
        EXPECT_EQ(shapes[s].points[k].latitude, want.latitude);
      }
    }
  }
  // Stored positions: a representable source point is kept exactly.
  EXPECT_EQ(PlmStoredPoint(tiles_[0], tiles_[0].points[1]).longitude, 128686584);
  EXPECT_EQ(PlmStoredPoint(tiles_[0], tiles_[0].points[1]).latitude, 32891212);
  // Shapes lie one after another: 2 points, then 1, then 1.
  const TileRecord* r = Get(KeyOfSquare(533945));
  TileBlock b;
  ASSERT_TRUE(r->BlockAt(0, &b, nullptr));
  EXPECT_EQ(b.ShapeWord(0), 0u);
  EXPECT_EQ(b.ShapeWord(1), 5u);
  EXPECT_EQ(b.ShapeWord(2), 8u);
}

TEST_F(PlmReaderFiles, MissingDataGivesTheEmptyRecord) {
  // No index entry, a file that is not there, no folder.
  EXPECT_EQ(Get(KeyOfSquare(533957))->blockCount, 0);
  EXPECT_EQ(Get(KeyOfSquare(523945))->blockCount, 0);
  CPlmReader none;
  const TileRecord* r = nullptr;
  const TileKey k = KeyOfSquare(533945);
  none.GetTile(k.low, k.high, &r);
  EXPECT_EQ(r->blockCount, 0);
  none.SetFolder(u"");
  EXPECT_EQ(std::u16string(none.GetFolder()), u"");
}

TEST_F(PlmReaderFiles, BlockPastTheEndOfTheFile) {
  ToldDamage told;
  std::string bytes = dev_.Read("Storage Card/logo/5339.plm");
  bytes.resize(bytes.size() - 3);  // the last tile loses its end
  dev_.Write("Storage Card/logo/5339.plm", bytes);
  EXPECT_EQ(Get(KeyOfSquare(533957))->blockCount, 0);
  EXPECT_TRUE(told.Texts().empty()) << "a square the index leaves empty is no damage";
  EXPECT_EQ(Get(KeyOfSquare(533956))->blockCount, 0);
  ASSERT_EQ(told.Texts().size(), 1u) << "told once, by name";
  EXPECT_EQ(told.Texts()[0].rfind(u"\\Storage Card\\logo\\5339.plm: the block of square 46 at ", 0), 0u);
  EXPECT_NE(told.Texts()[0].find(u"lies beyond the file's end (the file has " + WStr_FromUtf8(std::to_string(bytes.size()))),
            std::u16string::npos);
  // An index whose offset points far past the file.
  std::string bad = bytes;
  const int e = 4 * 8 + 5;
  bad[6 * e + 3] = 0x70;
  dev_.Write("Storage Card/logo/5339.plm", bad);
  CPlmReader other;
  other.SetFolder(u"\\Storage Card\\logo");
  const TileRecord* r = nullptr;
  const TileKey k = KeyOfSquare(533945);
  other.GetTile(k.low, k.high, &r);
  EXPECT_EQ(r->blockCount, 0);
}

TEST_F(PlmReaderFiles, ABlockThatDoesNotParseIsToldOnce) {
  ToldDamage told;
  std::string bytes = dev_.Read("Storage Card/logo/5339.plm");
  // Square 45 (index entry 37) keeps its offset but names 12 bytes: the block is read whole and
  // its list of marks runs past its end.
  const int e = 4 * 8 + 5;
  bytes[6 * e + 4] = 12;
  bytes[6 * e + 5] = 0;
  dev_.Write("Storage Card/logo/5339.plm", bytes);
  EXPECT_EQ(Get(KeyOfSquare(533945))->blockCount, 0);
  ASSERT_EQ(told.Texts().size(), 1u);
  EXPECT_EQ(told.Texts()[0].rfind(u"\\Storage Card\\logo\\5339.plm: the block of square 37 at ", 0), 0u) << WStr_ToUtf8(told.Texts()[0]);
  EXPECT_NE(told.Texts()[0].find(u"(12 bytes) does not parse"), std::u16string::npos) << WStr_ToUtf8(told.Texts()[0]);
  // The file's other squares still draw, and nothing more is told of it.
  EXPECT_EQ(Get(KeyOfSquare(533947))->blockCount, 1);
  CPlmReader again;
  again.SetFolder(u"\\Storage Card\\logo");
  const TileRecord* r = nullptr;
  const TileKey k = KeyOfSquare(533945);
  again.GetTile(k.low, k.high, &r);
  EXPECT_EQ(told.Texts().size(), 1u);
}

TEST_F(PlmReaderFiles, CacheEvictsRoundRobinAndKeepsCachedTilesOffTheFile) {
  const TileKey first = KeyOfSquare(533945);
  const TileRecord* r0 = Get(first);
  EXPECT_EQ(r0->blockCount, 1);
  // The file goes; the cached tile is answered without touching it.
  ASSERT_EQ(DeleteFileW(u"\\Storage Card\\logo\\5339.plm"), TRUE);
  Host_ResetFileStats();
  EXPECT_EQ(Get(first), r0);
  EXPECT_EQ(Host_GetFileStats().opens + Host_GetFileStats().openFails, 0u);

  std::vector<TileKey> keys = {first};
  for (int m = 0; keys.size() < 18; ++m) keys.push_back(KeyOfSquare(533800 + (m / 8) * 10 + m % 8));
  for (size_t i = 1; i < 16; ++i) Get(keys[i]);
  EXPECT_EQ(reader_.cache().cachedCount(), 16);
  EXPECT_EQ(reader_.cache().nextSlot(), 0);
  Get(keys[16]);  // the seventeenth replaces slot 0
  EXPECT_EQ(reader_.cache().SlotKey(0), keys[16]);
  EXPECT_EQ(reader_.cache().SlotKey(1), keys[1]);
  Get(keys[17]);  // the eighteenth slot 1
  EXPECT_EQ(reader_.cache().SlotKey(1), keys[17]);
  EXPECT_EQ(reader_.cache().nextSlot(), 2);
  EXPECT_EQ(reader_.cache().cachedCount(), 16);
  // The first key is gone: loading it again opens (and misses) the deleted file.
  Host_ResetFileStats();
  EXPECT_EQ(Get(first)->blockCount, 0);
  EXPECT_EQ(Host_GetFileStats().openFails, 1u);
}

}  // namespace
