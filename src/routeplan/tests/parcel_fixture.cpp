/*
 * Turns a test's grid description into a map data set in a temporary device folder and serves it
 * through a parcel server that logs its requests. Load builds the parcel records, writes the
 * files, reads them back through the header and the management data into the level table, and then
 * installs the server. The loaded tables and the installed server outlive a single test object, so
 * SetUp clears the tables and TearDown puts the former server back and clears them again.
 * PF_ParcelImage uses the same record layout without a device.
 */
#include "parcel_fixture.h"

#include <algorithm>

#include "mapdata/kwi_header.h"
#include "mapdata/kwi_mgmt.h"
#include "mapwriter/be_bytes.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_netwriter.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/rt_link_utils.h"

namespace {
// The parcel record in file order: the writer's header with the link section as sub-record 0, and
// word 0 set to the header's length.
std::string ParcelFileBytes(const PF_Record& record, const KWI_ParcelCode& code, uint16_t selector) {
  KWW_ParcelBlock b;
  // A record's own code or selector wins over the one derived from its place in the grid.
  b.id1 = record.code.value_or(code).latWord;
  b.id2 = record.code.value_or(code).lonWord;
  b.attribute = record.selector.value_or(selector);
  b.word7 = static_cast<uint16_t>(record.level << 8);
  b.scaled[0] = record.unitX;
  b.scaled[1] = record.unitY;
  // The level list's attribute (what a link candidate keeps as its network attribute) names the
  // sub-parcel, so that the candidate can be read back.
  b.levels = {{0, b.attribute}};
  std::vector<uint16_t> words;
  std::string error;
  if (!record.noLinkSection) {
    // A description that does not fit the format fails the test here but does not stop it; the
    // record is still assembled.
    EXPECT_TRUE(PF_LinkSectionWords(record, &words, &error)) << error;
    b.subRecords[0] = KWW_LinkSectionBytes(words);
  } else {
    b.subRecords[1] = std::string(8, '\0');
  }
  if (!record.names.empty()) b.subRecords[2] = record.names;
  if (!record.dataIds.empty()) {
    // The data id table: its mark, the count, then {low, high} word pairs in ascending order.
    std::vector<uint32_t> ids = record.dataIds;
    // The low word is compared first, so the order is not the numeric one: 0x00020001 comes before
    // 0x00010002, because low word 1 is less than 2.
    std::sort(ids.begin(), ids.end(), [](uint32_t a, uint32_t c) {
      return std::pair(a & 0xFFFF, a >> 16) < std::pair(c & 0xFFFF, c >> 16);
    });
    KWW_Bytes t;
    t.Be32(0xBF070001u);
    t.Be16(static_cast<uint32_t>(ids.size()));
    t.Be16(0);
    for (uint32_t id : ids) {
      t.Be16(id & 0xFFFF);
      t.Be16(id >> 16);
    }
    b.subRecords[3] = t.Str();
  }
  return KWW_ParcelRecordBytes(b);
}
}  // namespace

std::vector<uint16_t> PF_ParcelImage(const PF_Record& record, const KWI_ParcelCode& code) {
  // Selector 0 is the one an undivided parcel gets; it holds unless the record names its own. The
  // bytes are then paired high byte first, so 0x12, 0x34 becomes 0x1234, and the casts to uint8_t
  // keep a byte of 0x80 or more from being sign-extended into the high half.
  std::string bytes = ParcelFileBytes(record, code, 0);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>((static_cast<uint8_t>(bytes[2 * i]) << 8) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]));
  return words;
}

AL_Status PF_ParcelServer::Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t mode,
                                KWI_Completion* completion, int32_t selectorX, int32_t selectorY,
                                int32_t priority) {
  // A Read made while ReadEx runs belongs to a request already logged there, so it is not logged
  // twice. It still uses up one of the pending failures below.
  if (!inReadEx_) requests.push_back({Request::kRead, level, {latWord, lonWord}, selectorX, selectorY});
  if (failures_ > 0) {
    --failures_;
    // The failure travels in the completion: it gets no block and the chosen status, while the
    // call itself returns 0 and the real server is not reached.
    completion->SetData(nullptr, 0);
    completion->SetStatus(failStatus_);
    return 0;
  }
  return KWI_ParcelServer::Read(level, latWord, lonWord, mode, completion, selectorX, selectorY, priority);
}

AL_Status PF_ParcelServer::ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y,
                                  int32_t mode, KWI_Completion* completion, int32_t priority) {
  requests.push_back({Request::kReadEx, level, {latWord, lonWord}, x, y});
  // Set only around the base call, which may come back into the Read override on this same object.
  inReadEx_ = true;
  AL_Status s = KWI_ParcelServer::ReadEx(level, latWord, lonWord, x, y, mode, completion, priority);
  inReadEx_ = false;
  return s;
}

AL_Status PF_ParcelServer::Locate(int32_t level, uint32_t latWord, uint32_t lonWord,
                                  KWI_Completion* completion, int32_t priority) {
  requests.push_back({Request::kLocate, level, {latWord, lonWord}, 0, 0});
  return KWI_ParcelServer::Locate(level, latWord, lonWord, completion, priority);
}

// Counts logged requests, so a ReadEx is one read whatever it calls inside, and a read told to
// fail counts too.
size_t PF_ParcelServer::ReadCount() const {
  size_t n = 0;
  for (const Request& r : requests)
    if (r.kind != Request::kLocate) ++n;
  return n;
}

void ParcelFixture::SetUp() {
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  // Drops what an earlier test may have left loaded, so that a test starts without a header,
  // management data or level table.
  KWI_AllDataHeader::ResetLoaded();
  KWI_MgmtData::ResetLoaded();
  KWI_ResetLevelTable();
  memory_.assign(1u << 20, 0);
  pool_.reset(KWI_BlockPool::Create(memory_.data(), static_cast<uint32_t>(memory_.size()), nullptr));
}

void ParcelFixture::TearDown() {
  // The former server goes back before this one is destroyed, and the server goes before the pool
  // it was given in SetIo. The memory system stops last, as the server's tables live in its
  // blocks.
  if (installed_) KWI_ParcelServer::Replace(previous_);
  installed_ = false;
  server_.reset();
  AL_FileAccess::GetInstance()->Close();
  pool_.reset();
  KWI_AllDataHeader::ResetLoaded();
  KWI_MgmtData::ResetLoaded();
  KWI_ResetLevelTable();
  AL_MemorySystem_Stop();
}

// The code is made from the parcel's south-west corner, latitude first: parcel (1, 1) has its
// corner at 32,256,000 + 19,200 north and 128,102,400 + 28,800 east.
KWI_ParcelCode ParcelFixture::Code(int column, int row) {
  return {KWI_CornerToCodeWord(kSouth + kParcelHeight * row),
          KWI_CornerToCodeWord(kWest + kParcelWidth * column)};
}

// A parcel side is 4,096 local units, so x = 32 adds 225 to the longitude and y = 32 adds 150 to
// the latitude; other values lose their fraction in the division.
void ParcelFixture::LonLatOf(int column, int row, int16_t x, int16_t y, int32_t* lon, int32_t* lat) {
  *lon = kWest + kParcelWidth * column + static_cast<int32_t>(static_cast<int64_t>(x) * kParcelWidth / 4096);
  *lat = kSouth + kParcelHeight * row + static_cast<int32_t>(static_cast<int64_t>(y) * kParcelHeight / 4096);
}

bool ParcelFixture::Load(const PF_Grid& grid) {
  KWW_DataSet set;
  set.west = kWest;
  set.south = kSouth;
  set.east = kWest + kParcelWidth * grid.columns;
  set.north = kSouth + kParcelHeight * grid.rows;
  KWW_Level level;
  level.code = 0;
  level.grid3 = {grid.columns, grid.rows};
  level.sub[0] = {grid.subColumns, grid.subRows};
  set.levels = {level};
  set.unitS = 512;
  set.header.illustFile = illustFile_;
  KWW_DirectoryBlock dir;
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      KWW_ParcelEntry e;
      auto it = grid.parcels.find({column, row});
      if (it != grid.parcels.end()) {
        const PF_Parcel& p = it->second;
        if (p.subParcels.empty()) {
          e.kind = KWW_ParcelEntry::kSingle;
          e.data = ParcelFileBytes(p.record, Code(column, row), 0);
        } else {
          EXPECT_EQ(p.subParcels.size(), static_cast<size_t>(grid.subColumns * grid.subRows));
          e.kind = KWW_ParcelEntry::kDivided;
          e.which = 1;
          for (size_t k = 0; k < p.subParcels.size(); ++k) {
            // Row in bits 4 and up, column in the low bits: with two sub-columns, k = 3 is row 1,
            // column 1 and gives 0x4011.
            uint16_t selector =
                static_cast<uint16_t>(0x4000 | ((k / grid.subColumns) << 4) | (k % grid.subColumns));
            e.subBlocks.push_back(ParcelFileBytes(p.subParcels[k], Code(column, row), selector));
          }
        }
      }
      // A position absent from the grid still adds a default entry here and to the guide list,
      // since an entry's place in the list is what ties it to its parcel.
      dir.parcels.push_back(e);
      KWW_ParcelEntry g;
      if (it != grid.parcels.end() && !it->second.guide.empty()) {
        g.kind = KWW_ParcelEntry::kSingle;
        g.data = it->second.guide;
      }
      dir.guideParcels.push_back(g);
    }
  }
  bool guided = false;
  for (const KWW_ParcelEntry& g : dir.guideParcels) guided = guided || g.kind != KWW_ParcelEntry::kNoData;
  // Without guidance in any parcel the list is left empty rather than full of no-data entries.
  if (!guided) dir.guideParcels.clear();
  KWW_NamedFiles named;
  // The callback holds references to set, dir and named, which must live until KWW_Build returns.
  // It fills named as it runs, so those files can join the output only afterwards.
  set.cellBlock = [&](const KWW_Level&, int, int, uint32_t at, KWW_CellBlock* out, std::string* e) {
    return KWW_DirectoryBlockBytes(dir, at, set.unitS, set.unitA, &named, out, e);
  };
  KWW_Output out;
  std::string error;
  if (!KWW_Build(set, &out, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  for (auto& [n, b] : named) out.files[n] = b;
  for (const auto& [name, bytes] : out.files) device_.Write("Storage Card/kiwi/" + name, bytes);
  KWI_AllDataHeader header;
  KWI_DirEntry entry;
  KWI_MgmtData mgmt;
  if (!header.Load(u"\\Storage Card\\kiwi\\ALLDATA.KWI") || !header.GetDirEntry(&entry, 0)) {
    ADD_FAILURE() << "ALLDATA.KWI not loaded";
    return false;
  }
  std::u16string path = DataRoot_MakePath(entry.name);
  if (!mgmt.Load(path.c_str(), static_cast<uint32_t>(entry.size), entry.offset) ||
      KWI_BuildLevelTable(mgmt.GetData(), mgmt.GetSize(), header.GetSizeUnit(), header.GetAddrUnit()) != 1) {
    ADD_FAILURE() << "management data not loaded";
    return false;
  }
  server_ = std::make_unique<PF_ParcelServer>();
  server_->SetIo(&file_, pool_.get());
  // A test may load a second map: the server it replaces is this fixture's own first one, just
  // freed, and the one to put back at the end is still the one found before the first load.
  KWI_ParcelServer* replaced = KWI_ParcelServer::Replace(server_.get());
  if (!installed_) previous_ = replaced;
  installed_ = true;
  return true;
}

bool PF_NetBlockOfMap(const char* mapText, std::vector<uint16_t>* words, std::string* error) {
  MapText map;
  if (!MapText_Parse(mapText, &map, error)) return false;
  std::vector<KWW_NetBlock> written;
  KWW_NetBlockLayout layout;
  // The first build only serves to learn the node number that the range needs; the second lays the
  // block out again with that range.
  if (!KWW_BuildNetBlocks(map, {layout}, &written, error) || written.empty()) return false;
  layout.ranges = {{KWW_NetLinkStartId(0), 64 + 1, static_cast<uint16_t>(written[0].nodeNumber[1])}};
  // Emptied so that written[0] below can only come from the second build.
  written.clear();
  if (!KWW_BuildNetBlocks(map, {layout}, &written, error) || written.empty()) return false;
  *words = KWW_HostWords(written[0].bytes);
  return true;
}

// The other eight parcels of the default 3 x 3 grid have positions but no data.
bool ParcelFixture::LoadOneRoad() {
  PF_Grid g;
  g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}})}}};
  return Load(g);
}
