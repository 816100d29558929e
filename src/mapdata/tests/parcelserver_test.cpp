// The parcel block server, its directory blocks and division tables, and the parcel accessors and
// locator, on small data sets whose directory blocks the writer lays out per test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kwi_fixture.h"
#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_parcelserver.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_netwriter.h"
#include "mapwriter/kwi_parcelwriter.h"

namespace {
constexpr int32_t kWest = 139 * 921600, kSouth = 35 * 921600;

// IdOf reads id1 back, so the id passed here tells a test which block an accessor was given.
std::string Block(uint32_t id) {
  KWW_ParcelBlock b;
  b.id1 = id;
  b.id2 = ~id;
  b.subRecords[1] = std::string(40, '\x5A');
  return KWW_ParcelBlockBytes(b);
}

// Owns the memory, the pool built in it and the data file that the server singleton borrows. A
// test describes a directory, calls Load, then works through accessors. memory_ must not be
// resized once the pool exists, and it is declared before pool_ so that it outlives it.
class ParcelServerTest : public KwiTest {
 protected:
  void SetUp() override {
    KwiTest::SetUp();
    memory_.assign(1u << 20, 0);
    pool_.reset(KWI_BlockPool::Create(memory_.data(), static_cast<uint32_t>(memory_.size()), nullptr));
  }
  // The server goes first because SetIo gave it a raw pointer to the pool. ServerWithoutPoolOrData
  // also relies on this: it expects Instance to start without a reader.
  void TearDown() override {
    KWI_ParcelServer::Destroy();
    pool_.reset();
    KwiTest::TearDown();
  }
  // One level of one cell of 2 x 2 parcels (each 28,800 x 19,200), sub-divisions 2 x 2, 1 x 2, 2 x 1.
  bool Load(const KWW_DirectoryBlock& dir) {
    KWW_DataSet set = OneLevelSet(kWest, kSouth, kWest + 57600, kSouth + 38400, {1, 1}, {1, 1}, {2, 2});
    set.levels[0].sub[1] = {1, 2};
    set.levels[0].sub[2] = {2, 1};
    set.unitS = 512;
    KWW_NamedFiles named;
    set.cellBlock = [&](const KWW_Level&, int, int, uint32_t at, KWW_CellBlock* out, std::string* e) {
      return KWW_DirectoryBlockBytes(dir, at, set.unitS, set.unitA, &named, out, e);
    };
    KWW_Output out = Build(set);
    // The callback fills named while Build runs, so the merge has to come after Build and before
    // the files are written.
    for (auto& [n, b] : named) out.files[n] = b;
    WriteFiles(out);
    if (!LoadFromDevice()) return false;
    server_ = KWI_ParcelServer::Instance();
    server_->SetIo(&file_, pool_.get());
    return true;
  }
  static uint32_t Lat(int row) { return KWI_CornerToCodeWord(kSouth + 19200 * row); }
  static uint32_t Lon(int col) { return KWI_CornerToCodeWord(kWest + 28800 * col); }
  // On a little-endian host the high word lands in the low half of the loaded value, so the halves
  // are swapped: words 0x0000, 0x0100 load as 0x01000000 and come back as 0x100. The accessor must
  // hold data, since GetData is not checked for null.
  static uint32_t IdOf(const KWI_DataAccessBase& a) {
    uint32_t id;
    std::memcpy(&id, a.GetData() + 2, 4);  // words 1-2, high first, in host order
    return (id << 16) | (id >> 16);
  }
  const KWI_BuddyHeap& Heap() { return *static_cast<KWI_BuddyHeap*>(pool_->GetHeap()); }

  std::vector<uint8_t> memory_;
  std::unique_ptr<KWI_BlockPool> pool_;
  KWI_DataFile file_;
  KWI_ParcelServer* server_ = nullptr;
};

KWW_ParcelEntry Single(uint32_t id) {
  KWW_ParcelEntry e;
  e.kind = KWW_ParcelEntry::kSingle;
  e.data = Block(id);
  return e;
}
// Sub-block k gets id 0x100 + k, so the id a read finds is the position in the division table.
// which counts from 1: Divided(2, 2) goes with sub[1] of the level, the 1 x 2 division.
KWW_ParcelEntry Divided(int which, int count, uint8_t tableType = 0) {
  KWW_ParcelEntry e;
  e.kind = KWW_ParcelEntry::kDivided;
  e.which = which;
  e.tableType = tableType;
  for (int k = 0; k < count; ++k) e.subBlocks.push_back(Block(0x100 + static_cast<uint32_t>(k)));
  return e;
}
}  // namespace

TEST_F(ParcelServerTest, TwoParcelsOfOneCellReadTheDirectoryOnceAndQuadrantsShareAnUndividedBlock) {
  KWW_DirectoryBlock dir;
  // Entries run row by row from the south-west, so index = row x 2 + column. The default entry at
  // index 3 is the north-east parcel.
  dir.parcels = {Single(1), Single(2), Single(3), KWW_ParcelEntry()};
  ASSERT_TRUE(Load(dir));
  Host_ResetFileStats();
  KWI_ParcelAccessor a, b;
  ASSERT_TRUE(a.Read(0, Lat(0), Lon(0), 0, 0)) << std::hex << a.GetStatus();
  EXPECT_EQ(IdOf(a), 1u);
  unsigned long afterFirst = Host_GetFileStats().reads;
  ASSERT_TRUE(b.Read(0, Lat(0), Lon(1), 0, 0));
  EXPECT_EQ(IdOf(b), 2u);
  // The second parcel costs its own block's read only: the directory came from the pool.
  EXPECT_EQ(Host_GetFileStats().reads - afterFirst, 1u);
  // The directory block is released after each parse and stays cached.
  EXPECT_EQ(Heap().ReleaseQueue().count, 1);
  KWI_ParcelRecordKey dirKey(0, 0, 0);
  // Find hands out the cached block, so the test has to give it back with Release.
  void* dirBlock = pool_->Find(dirKey).address;
  EXPECT_NE(dirBlock, nullptr);
  pool_->Release(dirBlock);
  // Comparing addresses, not contents, shows that the quadrants get the very block a still holds
  // and not a second copy.
  const uint8_t* first = a.GetData();
  for (auto [x, y] : {std::pair{0, 0}, {2048, 0}, {0, 4095}, {4095, 2048}}) {
    KWI_ParcelAccessor q;
    ASSERT_TRUE(q.ReadEx(0, Lat(0), Lon(0), x, y));
    EXPECT_EQ(q.GetData(), first);
  }
  // No data: the entry is 0xFFFFFFFF.
  EXPECT_FALSE(a.Read(0, Lat(1), Lon(1), 0, 0));
  EXPECT_EQ(a.GetStatus(), KWI_ST_EMPTY_ENTRY);
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST_F(ParcelServerTest, SubBlocksByDivisionAndSelectors) {
  KWW_DirectoryBlock dir;
  // Sub-blocks are numbered row by row from the south-west. The 1 x 2 and 2 x 1 divisions tell
  // columns from rows: along an axis that is not divided, the selector has no effect.
  dir.parcels = {Divided(1, 4), Divided(2, 2), Divided(3, 2, 100), Single(9)};
  dir.parcels[2].file = "PD007.KWI";
  ASSERT_TRUE(Load(dir));
  struct Case {
    int row, col, sx, sy;
    uint32_t id;
  } cases[] = {
      {0, 0, 0, 0, 0x100}, {0, 0, 1, 0, 0x101}, {0, 0, 0, 1, 0x102}, {0, 0, 1, 1, 0x103},  // 2 x 2
      // 1 column, 2 rows: the south-east quadrant is the south half, the north-west one the north.
      {0, 1, 1, 0, 0x100}, {0, 1, 0, 1, 0x101}, {0, 1, 1, 1, 0x101},
      // 2 columns, 1 row (its table in a named file): north-east is the east half.
      {1, 0, 1, 1, 0x101}, {1, 0, 0, 1, 0x100}, {1, 0, 1, 0, 0x101},
  };
  for (const Case& c : cases) {
    KWI_ParcelAccessor a;
    ASSERT_TRUE(a.Read(0, Lat(c.row), Lon(c.col), c.sx, c.sy)) << c.row << c.col << c.sx << c.sy << std::hex << " "
                                                                << a.GetStatus();
    EXPECT_EQ(IdOf(a), c.id) << c.row << c.col << c.sx << c.sy;
  }
  KWI_ParcelAccessor a;
  // ReadEx takes a position inside the parcel, and a 2 x 2 division splits it at 2048: 2047 is
  // still in the western half, 2048 already in the eastern.
  ASSERT_TRUE(a.ReadEx(0, Lat(0), Lon(0), 2047, 0));
  EXPECT_EQ(IdOf(a), 0x100u);
  ASSERT_TRUE(a.ReadEx(0, Lat(0), Lon(0), 2048, 0));
  EXPECT_EQ(IdOf(a), 0x101u);
  ASSERT_TRUE(a.ReadEx(0, Lat(0), Lon(0), 0, 2048));
  EXPECT_EQ(IdOf(a), 0x102u);

  KWI_ParcelLocator loc;
  struct Expect {
    int row, col;
    // Value 1 is the parcel index, 2 and 3 the 2 x 2 parcels of the cell, 4 and 5 the columns and
    // rows of the division, which 6 and 7 repeat here. Row 1, column 0 gives index 1 x 2 + 0 = 2
    // and division 2 x 1; an undivided parcel counts as 1 x 1.
    int32_t values[7];
  } located[] = {{0, 0, {0, 2, 2, 2, 2, 2, 2}}, {0, 1, {1, 2, 2, 1, 2, 1, 2}}, {1, 0, {2, 2, 2, 2, 1, 2, 1}},
                 {1, 1, {3, 2, 2, 1, 1, 1, 1}}};
  for (const Expect& e : located) {
    ASSERT_TRUE(loc.Locate(0, Lat(e.row), Lon(e.col)));
    for (int v = 0; v < 7; ++v) EXPECT_EQ(loc.GetValue(v + 1), e.values[v]) << e.row << e.col << " value " << v + 1;
  }
  loc.Release();
  EXPECT_EQ(loc.GetValue(1), -1);
}

TEST_F(ParcelServerTest, LocatorOnAParcelWithoutDataAndDirectoryTypes) {
  KWW_DirectoryBlock dir;
  dir.type = 1;  // entries of 8 bytes
  dir.parcels = {KWW_ParcelEntry(), Single(2), Single(3), Single(4)};
  ASSERT_TRUE(Load(dir));
  KWI_ParcelLocator loc;
  // Locate succeeds on a parcel without data, where Read ends with KWI_ST_EMPTY_ENTRY. Its four
  // division values are 0, unlike the 1 x 1 of an undivided parcel.
  ASSERT_TRUE(loc.Locate(0, Lat(0), Lon(0)));
  EXPECT_NE(loc.GetData(), nullptr);
  int32_t want[7] = {0, 2, 2, 0, 0, 0, 0};
  for (int v = 0; v < 7; ++v) EXPECT_EQ(loc.GetValue(v + 1), want[v]);
  KWI_ParcelAccessor a;
  ASSERT_TRUE(a.Read(0, Lat(1), Lon(1), 0, 0));
  EXPECT_EQ(IdOf(a), 4u);
  KWI_ParcelAccessor2 b;
  ASSERT_TRUE(b.Read(0, Lat(1), Lon(0), 0, 0));
  EXPECT_EQ(IdOf(b), 3u);
}

TEST_F(ParcelServerTest, RefusedDirectoriesAndTables) {
  KWW_DirectoryBlock dir;
  dir.emptyMark = true;
  dir.parcels = {Single(1), Divided(1, 4), Single(3), Single(4)};
  ASSERT_TRUE(Load(dir));
  KWI_ParcelAccessor a;
  ASSERT_TRUE(a.Read(0, Lat(0), Lon(0), 0, 0));  // mode 0 reads no header word
  KWI_ParcelAccessor2 b;
  EXPECT_FALSE(b.Read(0, Lat(0), Lon(0), 0, 0));
  EXPECT_EQ(b.GetStatus(), KWI_ST_EMPTY_ENTRY);

  // ParseDirectory on hand-made blocks (host order): a division table of type 1, five sub-blocks,
  // a path of 64 characters.
  uint8_t block[64] = {};
  auto host16 = [&](int at, uint16_t v) { std::memcpy(block + at, &v, 2); };
  host16(0, 0);      // type 0
  host16(4, 0);      // entry 0: value 8 (words), size 0 = divided
  host16(6, 8);
  host16(8, 0);
  // The entry's value counts words, so 8 puts the table at byte 16. The high byte of the table's
  // first word is the division, the low byte the table type.
  host16(16, 0x0101);  // table: division 1, table type 1
  KWI_BlockDivision d;
  EXPECT_FALSE(server_->ParseDirectory(block, sizeof block, 0, 0, 0, &d, u"\\A\\B.KWI"));
  EXPECT_EQ(server_->GetStatus(), KWI_ST_BUSY);
  host16(16, 0x0100);
  EXPECT_TRUE(server_->ParseDirectory(block, sizeof block, 0, 0, 0, &d, u"\\A\\B.KWI"));
  // Division 1 is 2 x 2 in the loaded set, hence 4: the result depends on that set and not just on
  // the block.
  EXPECT_EQ(d.count, 4);
  EXPECT_FALSE(server_->ParseDirectory(block, 20, 0, 0, 0, &d, u"\\A\\B.KWI"));  // table past the block
  EXPECT_EQ(server_->GetStatus(), KWI_ST_EMPTY_ENTRY);
  std::u16string longPath(64, u'x');
  // The block is the one accepted above, so the length of the path alone causes the refusal.
  EXPECT_FALSE(server_->ParseDirectory(block, sizeof block, 0, 0, 0, &d, longPath.c_str()));
  EXPECT_EQ(server_->GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_FALSE(server_->ParseDirectory(block, sizeof block, 9, 0, 0, &d, u"\\A\\B.KWI"));  // entry past the block
  EXPECT_EQ(server_->GetStatus(), KWI_ST_EMPTY_ENTRY);
}

TEST_F(ParcelServerTest, MoreThanFourSubBlocksAreRefused) {
  KWW_DirectoryBlock dir;
  dir.parcels = {Divided(1, 4), Single(2), Single(3), Single(4)};
  KWW_DataSet set = OneLevelSet(kWest, kSouth, kWest + 57600, kSouth + 38400, {1, 1}, {1, 1}, {2, 2});
  // 3 x 2 makes six sub-blocks, over the limit of four. The division has to change before Build,
  // so the test repeats the steps of Load, without merging named because none of these entries
  // names a file.
  set.levels[0].sub[0] = {3, 2};
  set.unitS = 512;
  KWW_NamedFiles named;
  set.cellBlock = [&](const KWW_Level&, int, int, uint32_t at, KWW_CellBlock* out, std::string* e) {
    return KWW_DirectoryBlockBytes(dir, at, set.unitS, set.unitA, &named, out, e);
  };
  WriteFiles(Build(set));
  ASSERT_TRUE(LoadFromDevice());
  server_ = KWI_ParcelServer::Instance();
  server_->SetIo(&file_, pool_.get());
  KWI_ParcelAccessor a;
  EXPECT_FALSE(a.Read(0, Lat(0), Lon(0), 0, 0));
  EXPECT_EQ(a.GetStatus(), KWI_ST_EMPTY_ENTRY);
  // The refusal concerns the divided parcel alone: its undivided neighbour in the same directory
  // still reads.
  ASSERT_TRUE(a.Read(0, Lat(0), Lon(1), 0, 0));
}

TEST_F(ParcelServerTest, AccessorsReleaseTheirBlocks) {
  KWW_DirectoryBlock dir;
  dir.parcels = {Single(1), Single(2), Single(3), KWW_ParcelEntry()};
  ASSERT_TRUE(Load(dir));
  int32_t queued = 0;
  {
    KWI_ParcelAccessor a;
    ASSERT_TRUE(a.Read(0, Lat(0), Lon(0), 0, 0));
    queued = Heap().ReleaseQueue().count;  // the directory block
    // A failing second read still gives the first block back.
    EXPECT_FALSE(a.Read(0, Lat(1), Lon(1), 0, 0));
    EXPECT_EQ(Heap().ReleaseQueue().count, queued + 1);
    // This block stays in use until a leaves the scope, which accounts for the second addition to
    // the queue. The directory block is taken and released again by these reads, so it does not
    // raise the count.
    ASSERT_TRUE(a.Read(0, Lat(0), Lon(1), 0, 0));
  }
  EXPECT_EQ(Heap().ReleaseQueue().count, queued + 2);
}

TEST_F(ParcelServerTest, ServerWithoutPoolOrData) {
  // Missing parts show up in order: no reader before SetIo, then KWI_ST_BUSY while no data set is
  // loaded.
  KWI_ParcelServer* s = KWI_ParcelServer::Instance();
  KWI_Completion c;
  EXPECT_EQ(s->Read(0, Lat(0), Lon(0), 0, &c, 0, 0, 254), 0u);
  EXPECT_EQ(c.GetStatus(), KWI_ST_NO_READER);
  s->SetIo(&file_, pool_.get());
  EXPECT_EQ(s->Read(0, Lat(0), Lon(0), 0, &c, 0, 0, 254), 0u);
  EXPECT_EQ(c.GetStatus(), KWI_ST_BUSY);
  EXPECT_EQ(s->Locate(0, Lat(0), Lon(0), &c, 254), 0u);
  EXPECT_EQ(c.GetStatus(), KWI_ST_BUSY);
}

TEST(ParcelName, ResolveDataFileName) {
  auto entry = [](const std::u16string& name) {
    // The 30 bytes are 6 ahead of the name plus 12 characters of two bytes. A shorter name ends at
    // the zeros.
    std::vector<uint8_t> e(30, 0);
    for (size_t k = 0; k < name.size() && k < 12; ++k) {
      e[6 + 2 * k] = static_cast<uint8_t>(name[k] >> 8);  // swapped by the block conversion
      e[7 + 2 * k] = static_cast<uint8_t>(name[k]);
    }
    return e;
  };
  struct Case {
    std::u16string name, path, want;
    bool ok;
  } cases[] = {
      {u"PD012.KWI", u"\\00\\MAP\\ALL.KWI", u"\\12\\MAP\\PD012.KWI", true},
      {u"PD012.KWI", u"\\Storage Card\\kiwi\\ALLDATA.KWI", u"\\Storage Card\\kiwi\\PD012.KWI", true},
      {u"PD012.KWI", u"\\0\\X.KWI", u"\\0\\PD012.KWI", true},
      {u"OTHER.KWI", u"\\00\\MAP\\ALL.KWI", u"\\00\\MAP\\OTHER.KWI", true},
      {u"PD112.KWI", u"\\00\\ALL.KWI", u"\\00\\PD112.KWI", true},
      {u"PD0AB.KWI", u"ALL.KWI", u"PD0AB.KWI", true},
      {u"..", u"\\00\\ALL.KWI", u"", false},
      {u"A\\B.KWI", u"\\00\\ALL.KWI", u"", false},
      {u"", u"\\00\\ALL.KWI", u"", false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> e = entry(c.name);
    // path is both input and result, and the capacity counts characters, not bytes. The zero fill
    // supplies the terminator that memcpy leaves out.
    WCHAR path[64] = {};
    std::memcpy(path, c.path.data(), c.path.size() * 2);
    EXPECT_EQ(KWI_ResolveDataFileName(e.data(), 64, path), c.ok) << std::string(c.name.begin(), c.name.end());
    if (c.ok) {
      EXPECT_EQ(std::u16string(path), c.want) << std::string(c.name.begin(), c.name.end());
    }
  }
  // A result that does not fit the capacity is refused.
  std::vector<uint8_t> e = entry(u"PD012.KWI");
  // The path itself fits with 13 characters, but putting PD012.KWI in place of X gives 12 + 9 =
  // 21, more than 16.
  WCHAR path[16] = u"\\abcdefghij\\X";
  EXPECT_FALSE(KWI_ResolveDataFileName(e.data(), 16, path));
}
