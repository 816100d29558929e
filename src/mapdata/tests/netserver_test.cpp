#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "kwi_fixture.h"
#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_netindex.h"
#include "mapdata/kwi_startup.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_netwriter.h"
#include "wincompat/wstring.h"

namespace {
class NetTest : public KwiTest {
 protected:
  void SetUp() override {
    KwiTest::SetUp();
    KWI_NetIndex::ResetLoaded();
    KWI_NetFileTable::ResetLoaded();
  }
  void TearDown() override {
    KWI_NetServer::Destroy();
    KWI_NetIndex::ResetLoaded();
    KWI_NetFileTable::ResetLoaded();
    KwiTest::TearDown();
  }
  static KWW_NetSet Net(uint16_t mode) {
    KWW_NetSet n;
    n.mode = mode;
    n.tableFile = "NET.KWI";
    KWW_NetLevel a, b;
    a.code = 2;
    a.units = {std::string("\x12\x34\x56\x78", 4), std::string(3000, '\x11'), std::string(1000, '\x33')};
    b.code = 4;
    b.units = {std::string(20000, '\x22')};
    if (mode == 100) a.entryWords = b.entryWords = 32;
    n.levels = {a, b};
    return n;
  }
  // Writes the data set with the network and loads the index and file table as the start-up job does.
  bool LoadNet(const KWW_NetSet& n, KWW_NetOutput* net) {
    std::string error;
    if (!KWW_BuildNetwork(n, 512, 4096, 0, net, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    KWW_DataSet set = SampleSet();
    // The index block holds 1,024 bytes, so the index is recorded in small size units.
    set.unitS = 512;
    set.items.push_back({1, "", net->index});
    KWW_Output out = Build(set);
    for (auto& [name, bytes] : net->files) out.files[name] = bytes;
    WriteFiles(out);
    if (!LoadFromDevice()) {
      ADD_FAILURE() << "set";
      return false;
    }
    KWI_AllDataHeader h;
    KWI_DirEntry e;
    if (!h.GetDirEntry(&e, 1)) {
      ADD_FAILURE() << "dir";
      return false;
    }
    KWI_NetIndex ix;
    if (!ix.Load(DataRoot_MakePath(e.name).c_str(), static_cast<uint32_t>(e.size), e.offset)) {
      ADD_FAILURE() << "index " << std::hex << ix.GetStatus();
      return false;
    }
    KWI_NetFileEntry t;
    if (!ix.GetFileTableEntry(&t)) {
      ADD_FAILURE() << "entry";
      return false;
    }
    KWI_NetFileTable ft;
    return ft.Load(DataRoot_MakePath(t.path).c_str(), static_cast<uint32_t>(t.size), t.offset) == 1;
  }
};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
}  // namespace

TEST_F(NetTest, IndexAndFileTableInModeZero) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(0), &net));
  // Golden bytes of the index: mode word, table address (offset 0), size 1 unit, the name, 2 levels
  // of 8 words, level 2 first with 3 entries of 12 words.
  const uint8_t golden[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'N', 0, 'E', 0, 'T', 0};
  EXPECT_EQ(net.index.substr(0, sizeof golden), std::string(reinterpret_cast<const char*>(golden), sizeof golden));
  EXPECT_EQ(net.index.substr(46, 8), std::string("\x02\x00\x00\x08\x08\x00\x00\x03", 8));
  KWI_NetIndex ix;
  EXPECT_EQ(ix.GetFileMode(), 0);
  EXPECT_EQ(ix.GetLevelEntryCount(), 2);
  EXPECT_EQ(ix.GetLevelEntrySize(), 16);
  EXPECT_EQ(ix.GetLevelCodeAt(1), 4);
  EXPECT_EQ(ix.FindLevelEntry(4), 1);
  EXPECT_EQ(ix.FindLevelEntry(6), -1);
  EXPECT_EQ(ix.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(ix.GetFileEntryCount(0), 3);
  EXPECT_EQ(ix.GetFileEntrySize(0), 24);
  EXPECT_EQ(ix.GetLevelCodeAt(-1), -1);
  EXPECT_EQ(ix.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(ix.GetFileEntryCount(2), -1);  // past the stored count
  WCHAR small[6];
  EXPECT_EQ(ix.GetFileTableName(small, 12), 0);
  EXPECT_EQ(ix.GetStatus(), KWI_ST_BAD_ARGUMENT);
  WCHAR name[KWI_PATH_CHARS];
  ASSERT_EQ(ix.GetFileTableName(name, sizeof name), 1);
  EXPECT_EQ(std::u16string(name), u"NET.KWI");

  KWI_NetFileTable ft;
  KWI_NetFileEntry e;
  ASSERT_EQ(ft.GetEntry(net.entryOffsets[1], 0, &e), 1);
  EXPECT_EQ(e.offset, 8192);  // units start on address-unit boundaries after the table
  EXPECT_EQ(e.size, 3072);    // 3,000 bytes rounded up to size units
  EXPECT_EQ(std::u16string(e.path), u"\\Storage Card\\kiwi\\NET.KWI");
  EXPECT_EQ(ft.GetEntry(ft.GetSize(), 0, &e), 0);
  EXPECT_EQ(ft.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(ft.GetEntry(0, 2, &e), 0);
  EXPECT_EQ(ft.GetStatus(), KWI_ST_BUSY);
  // A not-loaded index answers with its not-loaded value.
  KWI_NetIndex::ResetLoaded();
  EXPECT_EQ(ix.GetFileMode(), -1);
  EXPECT_EQ(ix.GetStatus(), KWI_ST_FILE);
}

TEST_F(NetTest, ModeHundredNamesAndModeTwoFiftyFive) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(100), &net));
  KWI_NetFileTable ft;
  KWI_NetFileEntry e;
  ASSERT_EQ(ft.GetEntry(net.entryOffsets[3], 100, &e), 1);
  EXPECT_EQ(std::u16string(e.path), u"\\Storage Card\\kiwi\\" + U16(KWW_NetUnitFile(4, 0)));
  EXPECT_EQ(e.offset, 0);
  KWI_NetIndex::ResetLoaded();
  KWI_NetFileTable::ResetLoaded();
  KWW_NetSet bad = Net(255);
  KWW_NetOutput net2;
  ASSERT_TRUE(LoadNet(bad, &net2));
  KWI_NetIndex ix;
  EXPECT_EQ(ix.GetFileMode(), -1);
  EXPECT_EQ(ix.GetStatus(), KWI_ST_EMPTY_ENTRY);
}

TEST_F(NetTest, NamesThatLeaveTheMapRootAreRefused) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(100), &net));
  KWI_NetFileTable ft;
  // Patch the loaded (swapped) name of entry 0 to "..\X" in place.
  auto* data = const_cast<uint8_t*>(ft.GetTableData());
  const char16_t evil[] = u"..\\X";
  for (int i = 0; i < 5; ++i) {
    data[net.entryOffsets[0] + 24 + 2 * i] = static_cast<uint8_t>(evil[i] >> 8);
    data[net.entryOffsets[0] + 25 + 2 * i] = static_cast<uint8_t>(evil[i]);
  }
  KWI_NetFileEntry e;
  EXPECT_EQ(ft.GetEntry(net.entryOffsets[0], 100, &e), 0);
  EXPECT_EQ(ft.GetStatus(), KWI_ST_EMPTY_ENTRY);
}

TEST_F(NetTest, ServerReadsThroughThePool) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(100), &net));
  std::vector<uint8_t> area(256 * 128);  // leaves of 128 bytes; largest block 32,768
  std::memset(area.data(), 0xEE, area.size());
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(area.data(), static_cast<uint32_t>(area.size()), nullptr));
  auto* heap = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  KWI_DataFile file;
  KWI_NetServer* server = KWI_NetServer::Instance();
  server->SetIo(&file, pool.get());
  {
    KWI_NetAccessor a, b;
    ASSERT_TRUE(a.Read(2, 0));
    EXPECT_EQ(a.GetSize(), 512u);
    uint16_t w0, w1, w2;
    std::memcpy(&w0, a.GetData(), 2);
    std::memcpy(&w1, a.GetData() + 2, 2);
    std::memcpy(&w2, a.GetData() + 4, 2);
    EXPECT_EQ(w0, 0x1234);  // host order
    EXPECT_EQ(w1, 0x5678);
    EXPECT_EQ(w2, 0);  // the short read's tail is zeros, not the pool's old bytes
    // The second read comes from the pool: the file may be gone by then.
    std::filesystem::remove(device_.HostPath("Storage Card/kiwi/" + KWW_NetUnitFile(2, 0)));
    ASSERT_TRUE(b.Read(2, 0));
    EXPECT_EQ(b.GetData(), a.GetData());
    KWI_BlockInfo info = pool->Find(KWI_NetBlockKey(2, 0));
    EXPECT_EQ(info.address, a.GetData());
    pool->Release(info.address);
    int node = 0;
    for (int n = 1; n < 512; ++n)
      if (heap->Node(n).state == KWI_BLOCK_TAKEN && heap->AddressOf(heap->Node(n)) == a.GetData() && heap->Node(n).key) node = n;
    ASSERT_GT(node, 0);
    EXPECT_EQ(heap->Node(node).references, 2);
    // A read without completion only touches the cached block.
    EXPECT_EQ(server->Read(2, 0, nullptr, 254), 0u);
    EXPECT_EQ(heap->Node(node).references, 2);
    a.Release();
    b.Release();
    EXPECT_EQ(heap->ReleaseQueue().count, 1);
  }
  // A unit larger than any free block: the released block is evicted first, then 0xF0580007.
  KWI_NetAccessor d, c;
  ASSERT_TRUE(d.Read(2, 1));
  EXPECT_FALSE(c.Read(4, 0));
  EXPECT_EQ(c.GetStatus(), KWI_ST_POOL_FULL);
  EXPECT_EQ(heap->ReleaseQueue().count, 0);
  EXPECT_EQ(pool->Find(KWI_NetBlockKey(2, 0)).address, nullptr);
  // A unit whose file is missing: 0xF0580008 and the buffer goes back to the pool.
  int listedBefore = heap->BlockList().count;
  std::filesystem::remove(device_.HostPath("Storage Card/kiwi/" + KWW_NetUnitFile(2, 2)));
  EXPECT_FALSE(c.Read(2, 2));
  EXPECT_EQ(c.GetStatus(), KWI_ST_FILE);
  EXPECT_EQ(heap->BlockList().count, listedBefore);
  // An unknown level lands past the last level's units: here in the table's padding, whose empty
  // name the file table refuses with its own status.
  EXPECT_FALSE(c.Read(6, 0));
  EXPECT_EQ(c.GetStatus(), KWI_ST_EMPTY_ENTRY);
  // Without a pool every read is refused.
  server->SetIo(&file, nullptr);
  EXPECT_FALSE(c.Read(2, 0));
  EXPECT_EQ(c.GetStatus(), KWI_ST_NO_READER);
}

TEST_F(NetTest, ReadWithoutCompletionLeavesTheReadBlockUnheld) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(100), &net));
  std::vector<uint8_t> area(256 * 128);
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(area.data(), static_cast<uint32_t>(area.size()), nullptr));
  auto* heap = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  KWI_DataFile file;
  KWI_NetServer* server = KWI_NetServer::Instance();
  server->SetIo(&file, pool.get());
  // A read ahead on a cache miss: the block is read into the pool, and as nobody holds it, it waits
  // on the release queue to be found again or evicted; held, it would fill the pool for good.
  EXPECT_EQ(server->Read(2, 1, nullptr, 254), 0u);
  EXPECT_EQ(heap->ReleaseQueue().count, 1);
  KWI_BlockInfo info = pool->Find(KWI_NetBlockKey(2, 1));
  ASSERT_NE(info.address, nullptr);
  EXPECT_EQ(info.used, 3072u);  // its 3,000 bytes in whole size units of 512
  pool->Release(info.address);
}

std::vector<std::u16string> gToldNetDamage;

// A network file cut past its table is told once at start, naming the file and the first unit that
// is not all there; a unit's size is kept in whole size units, so a sound file whose last unit ends
// inside its last size unit tells nothing.
TEST_F(NetTest, AStartUpOverANetworkFileCutPastItsTableTellsTheFileOnce) {
  KWW_NetOutput net;
  ASSERT_TRUE(LoadNet(Net(0), &net));
  ASSERT_TRUE(net.files.count("NET.KWI"));
  const std::string whole = net.files.at("NET.KWI");
  const struct {
    const char* what;
    std::string bytes;
    const char16_t* told;  // null: nothing
  } cases[] = {
      {"sound", whole, nullptr},
      {"sound, the last unit's padding left out", whole.substr(0, whole.size() - (20480 - 20000)), nullptr},
      {"cut inside unit 1", whole.substr(0, 8292),
       u"\\Storage Card\\kiwi\\NET.KWI: network unit 1 of level 2 at 8192 (3072 bytes) lies beyond the file's end "
       u"(the file has 8292 bytes)"},
      {"cut in the last unit", whole.substr(0, whole.size() - 1000),
       u"\\Storage Card\\kiwi\\NET.KWI: network unit 0 of level 4 at "},
  };
  KWI_SetDamageListener([](const WCHAR* text) { gToldNetDamage.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KWI_ResetStartupTables();
    KWI_ForgetDamageForTest();
    gToldNetDamage.clear();
    device_.Write("Storage Card/kiwi/NET.KWI", c.bytes);
    KWI_DataInit::Instance()->LoadAllData();
    KWI_DataInit::Instance()->LoadAllData();  // told once, however often the data starts
    if (!c.told) {
      EXPECT_TRUE(gToldNetDamage.empty());
      continue;
    }
    ASSERT_EQ(gToldNetDamage.size(), 1u);
    EXPECT_EQ(gToldNetDamage[0].rfind(c.told, 0), 0u) << WStr_ToUtf8(gToldNetDamage[0]);
  }
  KWI_SetDamageListener(nullptr);
  KWI_ForgetDamageForTest();
}
