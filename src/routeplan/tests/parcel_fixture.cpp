#include "parcel_fixture.h"

#include <algorithm>

#include "mapdata/kwi_header.h"
#include "mapdata/kwi_mgmt.h"
#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_netwriter.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/rt_link_utils.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// A coordinate in the shape data's stored form: 13 bits plus steps of 4096 in the top three.
bool Stored(int32_t v, uint16_t* out) {
  if (v < 0 || v >= 8 * 4096) return false;
  *out = v < 8192 ? static_cast<uint16_t>(v) : static_cast<uint16_t>(((v / 4096) << 13) | (v % 4096));
  return true;
}

uint32_t HeadWords(const PF_Link& l, uint16_t blockFlags) {
  uint32_t n = 5;  // w0-w3, w7
  for (int bit = 0; bit < 3; ++bit)
    if (!(blockFlags & (1u << bit))) ++n;
  if (l.attr & 0x800) n += 3;
  if (l.attr & 0x200) n += 2;
  if (l.attr & 0x2) n += 1;
  if (l.w8) n += 1;
  return n;
}

bool HasSegAttr(const PF_Link& l) {
  for (const PF_Point& p : l.points)
    if (!p.segAttr.empty()) return true;
  return false;
}

uint32_t SegWords(const PF_Point& p) {
  return p.segAttr.empty() ? 1 : static_cast<uint32_t>(p.segAttr.size());
}

uint32_t RecordWords(const PF_Link& l, uint16_t blockFlags) {
  uint32_t n = HeadWords(l, blockFlags) + l.w3Words + 4 * static_cast<uint32_t>(l.points.size());
  if (HasSegAttr(l)) {
    if (l.w0Flags & 0x4000) n += 4;
    n += 1;
    for (const PF_Point& p : l.points) n += SegWords(p);
  }
  return n;
}

int KindOf(const PF_Link& l, size_t j) {
  const PF_Point& p = l.points[j];
  if (p.kind >= 0) return p.kind;
  if (j == 0) return 1;
  return j + 1 == l.points.size() ? 2 : 0;
}

// The data behind the blocks: node data, node attribute records, shape runs.
class Tail {
 public:
  explicit Tail(uint32_t start) : start_(start) {}
  uint32_t Here() const { return start_ + static_cast<uint32_t>(words_.size()); }
  void Put(uint16_t w) { words_.push_back(w); }
  const std::vector<uint16_t>& Words() const { return words_; }

 private:
  uint32_t start_;
  std::vector<uint16_t> words_;
};
}  // namespace

PF_Link PF_Road(uint32_t firstId, std::vector<std::pair<int16_t, int16_t>> points, uint16_t attr) {
  PF_Link l;
  l.attr = attr;
  l.firstId = firstId;
  l.span = static_cast<uint16_t>(points.size() - 1);
  for (auto [x, y] : points) {
    PF_Point p;
    p.x = x;
    p.y = y;
    l.points.push_back(p);
  }
  return l;
}

bool PF_LinkSectionWords(const PF_Record& record, std::vector<uint16_t>* out, std::string* error) {
  const uint32_t blocks = static_cast<uint32_t>(record.blocks.size());
  if (blocks > 255) return Fail(error, "more than 255 link blocks");
  uint32_t at = 4 + 2 * blocks;  // header and directory
  std::vector<uint32_t> blockAt;
  for (const PF_Block& b : record.blocks) {
    blockAt.push_back(at);
    if (b.empty) continue;
    at += 1;
    for (const PF_Link& l : b.links) at += RecordWords(l, b.flags);
  }
  Tail tail(at);
  std::vector<uint16_t> w(at, 0);
  w[2] = static_cast<uint16_t>(blocks << 8);
  for (uint32_t bi = 0; bi < blocks; ++bi) {
    const PF_Block& b = record.blocks[bi];
    w[4 + 2 * bi] = b.empty ? 0xFFFF : static_cast<uint16_t>(blockAt[bi]);
    w[5 + 2 * bi] = b.empty ? 0 : static_cast<uint16_t>(b.links.size());
    if (b.empty) continue;
    uint32_t r = blockAt[bi];
    w[r++] = b.flags;
    for (const PF_Link& l : b.links) {
      const uint32_t n = static_cast<uint32_t>(l.points.size());
      if (n < 2 || n > 2047) return Fail(error, "a link record needs 2 to 2,047 points");
      uint32_t words = RecordWords(l, b.flags), head = HeadWords(l, b.flags);
      if (words > 0xFFF || head > 0xFF || l.w3Words > 0xFFF) return Fail(error, "link record too long");
      bool seg = HasSegAttr(l);
      uint32_t p = r;
      w[p++] = static_cast<uint16_t>(words | (seg ? 0x2000 : 0) | (l.w0Flags & 0xC000));
      w[p++] = static_cast<uint16_t>(head | (l.w8 ? 0x8000 : 0));
      w[p++] = static_cast<uint16_t>(n);
      w[p++] = l.w3Words;
      for (int bit = 2; bit >= 0; --bit)
        if (!(b.flags & (1u << bit))) w[p++] = 0;
      w[p++] = l.attr;
      if (l.attr & 0x800) {
        w[p++] = static_cast<uint16_t>(l.firstId >> 16);
        w[p++] = static_cast<uint16_t>(l.firstId);
        w[p++] = l.span;
      }
      if (l.attr & 0x200) {
        w[p++] = static_cast<uint16_t>(l.shapeRef >> 16);
        w[p++] = static_cast<uint16_t>(l.shapeRef);
      }
      if (l.attr & 0x2) w[p++] = l.extra;
      if (l.w8) w[p++] = *l.w8;
      p += l.w3Words;
      // Shape runs first, so that each point's node data can name its run.
      std::vector<uint32_t> runAt(n, 0);
      uint32_t endAt = 0;
      for (uint32_t j = 0; j + 1 < n; ++j) {
        const PF_Point& pt = l.points[j];
        runAt[j] = tail.Here();
        if (pt.via.size() > 1023) return Fail(error, "more than 1,023 shape deltas");
        uint16_t sx, sy;
        if (!Stored(pt.x, &sx) || !Stored(pt.y, &sy)) return Fail(error, "shape point not storable");
        tail.Put(static_cast<uint16_t>((pt.runBits << 10) | pt.via.size()));
        tail.Put(sx);
        tail.Put(sy);
        int32_t x = pt.x, y = pt.y;
        for (auto [vx, vy] : pt.via) {
          int32_t dx = vx - x, dy = vy - y;
          if (dx < -128 || dx > 127 || dy < -128 || dy > 127) return Fail(error, "shape step beyond a byte");
          tail.Put(static_cast<uint16_t>((static_cast<uint8_t>(dx) << 8) | static_cast<uint8_t>(dy)));
          x = vx;
          y = vy;
        }
        if (j + 2 == n) {
          const PF_Point& last = l.points[n - 1];
          uint16_t ex, ey;
          if (!Stored(last.x, &ex) || !Stored(last.y, &ey)) return Fail(error, "end point not storable");
          endAt = tail.Here();
          tail.Put(l.endWord);
          tail.Put(ex);
          tail.Put(ey);
        }
      }
      // The last point's run is the end record behind the run before: a word and the point, read
      // like the head of a run without deltas.
      runAt[n - 1] = endAt;
      for (uint32_t j = 0; j < n; ++j) {
        const PF_Point& pt = l.points[j];
        uint32_t attrAt = 0;
        if (!pt.nodeAttr.empty()) {
          attrAt = tail.Here();
          for (uint16_t v : pt.nodeAttr) tail.Put(v);
        }
        uint32_t nodeAt = tail.Here();
        uint8_t mask = 0;
        tail.Put(static_cast<uint16_t>(runAt[j]));
        for (int o = 7; o >= 1; --o) {
          auto it = pt.words.find(o);
          if (o == 3 && !pt.nodeAttr.empty()) {
            mask |= 0x08;
            tail.Put(static_cast<uint16_t>(attrAt));
          } else if (it != pt.words.end()) {
            mask = static_cast<uint8_t>(mask | (1u << o));
            tail.Put(it->second);
          }
        }
        uint8_t flags = static_cast<uint8_t>(pt.flags & 0x3F);
        if (pt.o0) {
          flags |= 0x40;
          tail.Put(*pt.o0);
        }
        uint32_t ref = (static_cast<uint32_t>(KindOf(l, j)) << 30) | (pt.boundary ? 0x20000000u : 0) |
                       ((pt.side & 7) << 25) | (pt.ring & 0x1FFFFFFu);
        uint32_t e = p + 4 * j;
        w[e] = static_cast<uint16_t>(ref >> 16);
        w[e + 1] = static_cast<uint16_t>(ref);
        w[e + 2] = static_cast<uint16_t>(flags | (mask << 8));
        w[e + 3] = static_cast<uint16_t>(nodeAt);
      }
      p += 4 * n;
      if (seg) {
        if (l.w0Flags & 0x4000) p += 4;
        p += 1;
        for (const PF_Point& pt : l.points) {
          if (pt.segAttr.empty()) w[p++] = 0;
          for (uint16_t v : pt.segAttr) w[p++] = v;
        }
      }
      r += words;
    }
  }
  if (tail.Here() > 0xFFFF) return Fail(error, "link section beyond 65,535 words");
  w.insert(w.end(), tail.Words().begin(), tail.Words().end());
  *out = std::move(w);
  return true;
}

namespace {
// The parcel record in file order: the writer's header with the link section as sub-record 0, and
// word 0 set to the header's length.
std::string ParcelFileBytes(const PF_Record& record, const KWI_ParcelCode& code, uint16_t selector) {
  KWW_ParcelBlock b;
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
    EXPECT_TRUE(PF_LinkSectionWords(record, &words, &error)) << error;
    KWW_Bytes s;
    for (uint16_t v : words) s.Be16(v);
    b.subRecords[0] = s.Str();
  } else {
    b.subRecords[1] = std::string(8, '\0');
  }
  if (!record.dataIds.empty()) {
    // The data id table: its mark, the count, then {low, high} word pairs in ascending order.
    std::vector<uint32_t> ids = record.dataIds;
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
  std::string bytes = KWW_ParcelBlockBytes(b);
  // Directory behind the level list: entry 0 holds sub-record 0's word offset, the header's end.
  size_t dir = 36 + 4 * b.levels.size();
  uint32_t headWords = record.noLinkSection ? static_cast<uint32_t>(dir / 2 + 15)
                                            : (static_cast<uint8_t>(bytes[dir + 2]) << 8) |
                                                  static_cast<uint8_t>(bytes[dir + 3]);
  bytes[0] = static_cast<char>(headWords >> 8);
  bytes[1] = static_cast<char>(headWords);
  return bytes;
}
}  // namespace

std::vector<uint16_t> PF_ParcelImage(const PF_Record& record, const KWI_ParcelCode& code) {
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
  if (!inReadEx_) requests.push_back({Request::kRead, level, {latWord, lonWord}, selectorX, selectorY});
  if (failures_ > 0) {
    --failures_;
    completion->SetData(nullptr, 0);
    completion->SetStatus(failStatus_);
    return 0;
  }
  return KWI_ParcelServer::Read(level, latWord, lonWord, mode, completion, selectorX, selectorY, priority);
}

AL_Status PF_ParcelServer::ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y,
                                  int32_t mode, KWI_Completion* completion, int32_t priority) {
  requests.push_back({Request::kReadEx, level, {latWord, lonWord}, x, y});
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

size_t PF_ParcelServer::ReadCount() const {
  size_t n = 0;
  for (const Request& r : requests)
    if (r.kind != Request::kLocate) ++n;
  return n;
}

void ParcelFixture::SetUp() {
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  AL_MemorySystem_Start();
  KWI_AllDataHeader::ResetLoaded();
  KWI_MgmtData::ResetLoaded();
  KWI_ResetLevelTable();
  memory_.assign(1u << 20, 0);
  pool_.reset(KWI_BlockPool::Create(memory_.data(), static_cast<uint32_t>(memory_.size()), nullptr));
}

void ParcelFixture::TearDown() {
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

KWI_ParcelCode ParcelFixture::Code(int column, int row) {
  return {KWI_CornerToCodeWord(kSouth + kParcelHeight * row),
          KWI_CornerToCodeWord(kWest + kParcelWidth * column)};
}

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
            uint16_t selector =
                static_cast<uint16_t>(0x4000 | ((k / grid.subColumns) << 4) | (k % grid.subColumns));
            e.subBlocks.push_back(ParcelFileBytes(p.subParcels[k], Code(column, row), selector));
          }
        }
      }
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
  if (!guided) dir.guideParcels.clear();
  KWW_NamedFiles named;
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
  previous_ = KWI_ParcelServer::Replace(server_.get());
  installed_ = true;
  return true;
}
