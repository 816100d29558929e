#include "mapwriter/kwi_writer.h"

#include <filesystem>
#include <fstream>

#include "mapwriter/be_bytes.h"
#include "maptext/maptext.h"

namespace {
constexpr size_t kHeaderSize = 4096;
constexpr size_t kDirStart = 2048;
constexpr size_t kDirEntry = 18;
constexpr int kDirKinds = 113;
constexpr int32_t kGridSquareLat = 614400;  // 40 minutes
constexpr int32_t kGridSquareLon = 921600;  // 1 degree
constexpr uint32_t kIndexEntryBytes = 10;
constexpr uint32_t kLocationEntryBytes = 6;
constexpr uint32_t kSeparateEntryBytes = 62;
constexpr const char* kAllData = "ALLDATA.KWI";

uint16_t SeparateBit(int code) {
  switch (code) {
    case 10: return 0x8000;
    case 8: return 0x4000;
    case 6: return 0x2000;
    case 4: return 0x1000;
    case 2: return 0x0800;
    case 0: return 0x0400;
    case -2: return 0x0200;
    case -4: return 0x0100;
    default: return 0;
  }
}

uint16_t Division(const KWW_Grid& g) {
  return static_cast<uint16_t>(((g.rows - 1) << 8) | (g.cols - 1));
}

bool GridOk(const KWW_Grid& g) { return g.cols >= 1 && g.cols <= 256 && g.rows >= 1 && g.rows <= 256; }

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// One file being laid out: its bytes and the S alignment of everything placed in it.
struct FileImage {
  KWW_Bytes bytes;
};

// Places data at the next S boundary of a file and returns its offset.
uint32_t Place(FileImage* f, const std::string& data, uint16_t unitS) {
  f->bytes.AlignTo(unitS);
  uint32_t at = static_cast<uint32_t>(f->bytes.Size());
  f->bytes.Append(data);
  f->bytes.AlignTo(unitS);
  return at;
}

uint32_t Units(size_t bytes, uint16_t unitS) {
  return static_cast<uint32_t>((bytes + unitS - 1) / unitS);
}

void WriteIdBlock(KWW_Bytes* b, const KWW_IdBlock& id, size_t textSize) {
  b->Be32(id.number1);
  b->Be32(id.number2);
  b->U8(id.byteValue);
  b->U8(0);
  b->Be16(id.number16);
  b->Text(id.text, textSize);
}
}  // namespace

std::string KWW_KeyBlock(const KWW_Level& level, int cell1, int cell2) {
  KWW_Bytes b;
  b.Be16(0x4B57);  // "KW"
  b.Be16(static_cast<uint16_t>(static_cast<int16_t>(level.code)));
  b.Be16(static_cast<uint32_t>(cell1));
  b.Be16(static_cast<uint32_t>(cell2));
  return b.Str();
}

bool KWW_Address(uint32_t offset, uint16_t unitS, uint16_t unitA, uint32_t* address) {
  if (unitS == 0 || unitA == 0) return false;
  uint32_t block = offset / unitA, rest = offset % unitA;
  if (rest % unitS != 0 || rest / unitS > 63 || block > 0xFFFFFF) return false;
  *address = (block << 8) | (rest / unitS);
  return true;
}

KWW_DataSet KWW_GridSquareDataSet(int meshCode) { return KWW_GridSquaresDataSet({meshCode, 1, 1}); }

KWW_DataSet KWW_GridSquaresDataSet(const KWW_Squares& squares) {
  KWW_DataSet set;
  const int meshCode = squares.southWest;
  int p = meshCode / 100, u = meshCode % 100;
  set.south = p * kGridSquareLat;
  set.north = set.south + squares.north * kGridSquareLat;
  set.west = (100 + u) * kGridSquareLon;
  set.east = set.west + squares.east * kGridSquareLon;
  const bool one = squares.east == 1 && squares.north == 1;
  const std::string span = one ? "" : " (" + std::to_string(squares.east) + " x " + std::to_string(squares.north) + ")";
  set.header.id[0].text = "ORVIK MAP DATA";
  set.header.id[1].text = "ORVIK" + std::to_string(meshCode) + "  ";
  set.header.id[2].text = "SAMPLE";
  set.header.info = (one ? "Orvik sample map data, grid square " : "Orvik map data, grid squares from ") +
                    std::to_string(meshCode) + span;
  set.header.keys = {{"DYER", "2024"}, {"DMNT", "05"}, {"TYER", "2024"},
                     {"TMNT", "06"},   {"VDID", "0000" + std::to_string(meshCode)}, {"DKNM", "0"}};
  // Parcels: level -4 1,800 x 2,400 (a quarter of level -2's width and half its height, whose
  // corners fall between whole 1/8 arc-seconds), level -2 7,200 x 4,800, level 0 28,800 x 19,200,
  // level 2 460,800 x 307,200 (230,400 x 153,600 in a set of several squares); the blocks of -4 and
  // -2 lie in files of their own. A set of several squares gives each square its own first-grid
  // cells, so the parcels of the lower levels and their blocks stay as in a one-square set.
  const KWW_Grid perSquare{squares.east, squares.north};
  KWW_Level l4;
  l4.code = -4;
  l4.grid1 = {2 * perSquare.cols, 2 * perSquare.rows};
  l4.grid2 = {4, 4};
  l4.grid3 = {64, 32};
  l4.separate = true;
  l4.separateFile = "LEVELM4.KWI";
  KWW_Level l2;
  l2.code = -2;
  l2.grid1 = perSquare;
  l2.grid2 = {8, 8};
  l2.grid3 = {16, 16};
  l2.separate = true;
  l2.separateFile = "LEVELM2.KWI";
  KWW_Level l0;
  l0.code = 0;
  l0.grid1 = perSquare;
  l0.grid2 = {8, 8};
  l0.grid3 = {4, 4};
  KWW_Level lp2;
  lp2.code = 2;
  lp2.grid1 = perSquare;
  // A country's main roads crowd a half square's network unit past the nodes its entry ranges can
  // name (a city's main streets alone cross a hundred streets); quarter-square parcels let the
  // network units be cut finer.
  lp2.grid3 = one ? KWW_Grid{2, 2} : KWW_Grid{4, 4};
  set.levels = {l4, l2, l0, lp2};
  return set;
}

namespace {
// The square (row p, column u) of a point.
void SquareOf(const MapPoint& pt, int* p, int* u) {
  *p = pt.lat / kGridSquareLat;
  *u = pt.lon / kGridSquareLon - 100;
}
}  // namespace

bool KWW_MeshOfMap(const MapText& map, int* meshCode, std::string* error) {
  KWW_Squares squares;
  if (!KWW_SquaresOfMap(map, &squares, error)) return false;
  if (squares.east != 1 || squares.north != 1) return Fail(error, "the map spans more than one first-level grid square");
  *meshCode = squares.southWest;
  return true;
}

bool KWW_SquaresOfMap(const MapText& map, KWW_Squares* squares, std::string* error) {
  MapPoint sw, ne;
  map.Bounds(&sw, &ne);
  int p0, u0, p1, u1;
  SquareOf(sw, &p0, &u0);
  SquareOf(ne, &p1, &u1);
  if (sw.lat < 0 || sw.lon < 0 || p0 < 0 || p0 > 99 || u0 < 0 || u0 > 99 || p1 > 99 || u1 > 99) {
    return Fail(error, "the map lies outside the grid-square system");
  }
  // Level -4 divides its first grid two by two a square, into at most 256 cells a side.
  if (u1 - u0 + 1 > 128 || p1 - p0 + 1 > 128) return Fail(error, "the map spans more than 128 grid squares a side");
  squares->southWest = p0 * 100 + u0;
  squares->east = u1 - u0 + 1;
  squares->north = p1 - p0 + 1;
  return true;
}

bool KWW_Build(const KWW_DataSet& set, KWW_Output* out, std::string* error) {
  const uint16_t S = set.unitS, A = set.unitA;
  if (S == 0 || A == 0 || A % S != 0 || A / S > 64) return Fail(error, "units S and A do not fit");
  if (set.levels.empty() || set.levels.size() > 10) return Fail(error, "1 to 10 levels");
  if (set.mgmtFile.size() > 6) return Fail(error, "management file name longer than 6 characters");
  *out = KWW_Output();

  size_t listWords = 0;
  for (const KWW_Level& l : set.levels) {
    if (l.code < -32 || l.code > 31) return Fail(error, "level code outside 6 bits");
    if (!GridOk(l.grid1) || !GridOk(l.grid2) || !GridOk(l.grid3)) return Fail(error, "grid size");
    for (const KWW_Grid& g : l.sub) {
      if (!GridOk(g)) return Fail(error, "sub-division size");
    }
    if (l.list1.empty() || l.list1.size() > 16 || l.list2.empty() || l.list2.size() > 32 ||
        l.list3.empty() || l.list3.size() > 32) {
      return Fail(error, "level list sizes");
    }
    if (l.separate && (l.separateFile.empty() || l.separateFile.size() > 28 || !SeparateBit(l.code))) {
      return Fail(error, "separate-file level needs a name of 1-28 characters and an even code -4..10");
    }
    size_t words = l.list1.size() + l.list2.size() + l.list3.size();
    if (words > listWords) listWords = words;
  }
  const uint32_t recordBytes = static_cast<uint32_t>(42 + 2 * listWords);

  // ---- Management data: head and level records; tables follow, offsets patched in. ----
  KWW_Bytes m;
  uint16_t separateLevels = 0;
  for (const KWW_Level& l : set.levels) {
    if (l.separate) separateLevels |= SeparateBit(l.code);
  }
  m.Zeros(4);
  m.Be16(separateLevels);
  m.Be16(kSeparateEntryBytes / 2);
  m.SignMag24(set.north);
  m.SignMag24(set.south);
  m.SignMag24(set.west);
  m.SignMag24(set.east);
  m.Be16(recordBytes / 2);
  m.Be16(kIndexEntryBytes / 2);
  m.Be16(kLocationEntryBytes / 2);
  m.Be16(static_cast<uint32_t>(set.levels.size()));
  m.Be16(set.extraWord);
  std::vector<size_t> recordAt;
  for (const KWW_Level& l : set.levels) {
    recordAt.push_back(m.Size());
    m.Be16((static_cast<uint32_t>(l.code & 0x3F) << 10) | (l.codeLowBits & 0x3FF));
    m.Be16(l.word2);
    for (uint16_t w : l.tenWords) m.Be16(w);
    m.Be16(Division(l.grid1));
    m.Be16(Division(l.grid2));
    m.Be16(Division(l.grid3));
    for (const KWW_Grid& g : l.sub) m.Be16(Division(g));
    m.Be16(0);  // index table offset, patched below
    m.Be16(l.word38);
    m.Be16(static_cast<uint32_t>(((l.list1.size() - 1) << 10) | ((l.list2.size() - 1) << 5) |
                                 (l.list3.size() - 1)));
    size_t start = m.Size();
    for (uint16_t v : l.list1) m.Be16(v);
    for (uint16_t v : l.list2) m.Be16(v);
    for (uint16_t v : l.list3) m.Be16(v);
    m.Zeros(recordBytes - 42 - (m.Size() - start));
  }

  // Every level's index table, then per first-grid cell its location table: the index tables are
  // named by 16-bit word offsets, the location tables by 32-bit ones, so a data set of many squares
  // keeps its index tables in front.
  struct PendingEntry {
    size_t at;  // of the location entry in the management data
    int level;
    int cell1, cell2;
  };
  std::vector<PendingEntry> pending;
  std::vector<size_t> indexAt(set.levels.size());
  for (size_t k = 0; k < set.levels.size(); ++k) {
    const KWW_Level& l = set.levels[k];
    if (m.Size() / 2 > 0xFFFF) return Fail(error, "management data too large for an index table offset");
    m.PatchBe16(recordAt[k] + 36, static_cast<uint32_t>(m.Size() / 2));
    indexAt[k] = m.Size();
    m.Zeros(kIndexEntryBytes * l.grid1.cols * l.grid1.rows);
  }
  for (size_t k = 0; k < set.levels.size(); ++k) {
    const KWW_Level& l = set.levels[k];
    int cells1 = l.grid1.cols * l.grid1.rows, cells2 = l.grid2.cols * l.grid2.rows;
    for (int c1 = 0; c1 < cells1; ++c1) {
      size_t e = indexAt[k] + kIndexEntryBytes * c1;
      if (set.hasData && !set.hasData(l, c1)) {
        m.PatchBe32(e + 2, 0xFFFFFFFFu);
        m.PatchBe32(e + 6, 0);
        continue;
      }
      m.PatchBe32(e + 2, static_cast<uint32_t>(m.Size() / 2));
      m.PatchBe32(e + 6, static_cast<uint32_t>(cells2));
      for (int c2 = 0; c2 < cells2; ++c2) {
        pending.push_back({m.Size(), static_cast<int>(k), c1, c2});
        if (l.separate) {
          m.Zeros(6);
          m.Utf16Le(l.separateFile, 28);
        } else {
          m.Zeros(kLocationEntryBytes);
        }
      }
    }
  }

  // ---- Files: ALLDATA.KWI (header, then the management data unless it has a file of its own) ----
  std::map<std::string, FileImage> images;
  FileImage& all = images[kAllData];
  all.bytes.Zeros(kHeaderSize);
  const std::string container = set.mgmtFile.empty() ? kAllData : set.mgmtFile;
  FileImage& mgmtImage = images[container];
  // The blocks and tables are placed first; the management data's bytes are final only after the
  // location entries are patched, so its room is reserved now and filled at the end.
  uint32_t mgmtAt = Place(&mgmtImage, std::string(m.Size(), '\0'), S);
  out->mgmtOffset = mgmtAt;
  out->mgmtSize = Units(m.Size(), S) * S;
  if (Units(m.Size(), S) > 0xFFFF) return Fail(error, "management data larger than 65,535 units");

  std::map<std::string, std::vector<const PendingEntry*>> separateEntries;
  for (const PendingEntry& p : pending) {
    const KWW_Level& l = set.levels[p.level];
    if (l.separate) separateEntries[l.separateFile].push_back(&p);
  }
  // Separate files: one pointer record per block (each on its own S boundary, which addresses need),
  // then the blocks.
  std::map<const PendingEntry*, uint32_t> pointerAt;
  for (auto& [name, entries] : separateEntries) {
    FileImage& f = images[name];
    for (const PendingEntry* p : entries) pointerAt[p] = Place(&f, std::string(6, '\0'), S);
  }
  for (const PendingEntry& p : pending) {
    const KWW_Level& l = set.levels[p.level];
    const std::string file = l.separate ? l.separateFile : container;
    FileImage& f = images[file];
    KWW_CellBlock cell;
    if (set.cellBlock) {
      f.bytes.AlignTo(S);
      if (!set.cellBlock(l, p.cell1, p.cell2, static_cast<uint32_t>(f.bytes.Size()), &cell, error)) return false;
    } else {
      cell.block = set.block ? set.block(l, p.cell1, p.cell2) : KWW_KeyBlock(l, p.cell1, p.cell2);
    }
    std::string& data = cell.block;
    if (data.empty()) data.assign(2, '\0');
    uint32_t units = Units(data.size(), S);
    if (units > 0xFFFF) return Fail(error, "block larger than 65,535 units");
    uint32_t at = Place(&f, data, S);
    if (!cell.trailer.empty()) Place(&f, cell.trailer, S);
    uint32_t address;
    if (!KWW_Address(at, S, A, &address)) return Fail(error, "block offset has no data address");
    KWW_Placed placed{l.code, p.cell1, p.cell2, file, at, units * S, 0};
    if (l.separate) {
      uint32_t ptr = pointerAt[&p], ptrAddress;
      if (!KWW_Address(ptr, S, A, &ptrAddress)) return Fail(error, "pointer record has no data address");
      f.bytes.PatchBe32(ptr, address);
      f.bytes.PatchBe16(ptr + 4, units);
      m.PatchBe32(p.at, ptrAddress);
      m.PatchBe16(p.at + 4, 1);
      placed.pointerOffset = ptr;
    } else {
      m.PatchBe32(p.at, address);
      m.PatchBe16(p.at + 4, units);
    }
    out->blocks.push_back(placed);
  }
  out->mgmtBytes = m.Str();
  {
    std::string bytes = mgmtImage.bytes.Str();
    bytes.replace(mgmtAt, m.Size(), m.Str());
    mgmtImage.bytes = KWW_Bytes();
    mgmtImage.bytes.Append(bytes);
  }

  // ---- Header ----
  KWW_Bytes h;
  WriteIdBlock(&h, set.header.id[0], 52);
  WriteIdBlock(&h, set.header.id[1], 52);
  WriteIdBlock(&h, set.header.id[2], 20);
  h.Text(set.header.info, 64);
  h.Text(set.header.version, 64);
  h.Text(set.header.region, 128);
  h.U8(set.header.attributeFlags);
  h.Zeros(7);
  h.Text(set.header.attributeBlock, 32);
  for (uint16_t w : set.header.words) h.Be16(w);
  h.Be16(S);
  h.Be16(A);
  h.U8(set.header.optionFlags);
  h.Zeros(15);
  h.Text(set.header.extra, 256);
  for (size_t k = 0; k < set.header.keys.size() && k < 40; ++k) {
    h.Text(set.header.keys[k].key, 4);
    h.Text(set.header.keys[k].value, 27);
    h.U8(0);
  }
  h.Zeros(kDirStart - h.Size());

  std::vector<KWW_DirItem> items = set.items;
  std::string dir(kDirKinds * kDirEntry, '\0');
  auto putEntry = [&](int kind, uint32_t offset, uint32_t units, const std::string& name) {
    uint32_t address;
    if (kind < 0 || kind >= kDirKinds || !KWW_Address(offset, S, A, &address)) return false;
    KWW_Bytes e;
    e.Be32(address);
    e.Be16(units);
    e.Utf16Le(name, 6);
    dir.replace(kDirEntry * kind, kDirEntry, e.Str());
    return true;
  };
  putEntry(0, mgmtAt, Units(m.Size(), S), set.mgmtFile);
  for (const KWW_DirItem& item : items) {
    if (item.file.size() > 6) return Fail(error, "directory file name longer than 6 characters");
    FileImage& f = images[item.file.empty() ? kAllData : item.file];
    uint32_t at = Place(&f, item.bytes, S);
    if (!putEntry(item.kind, at, Units(item.bytes.size(), S), item.file)) {
      return Fail(error, "directory kind or offset unusable");
    }
  }
  h.Append(dir);
  h.Zeros(kHeaderSize - h.Size());
  if (!set.header.illustFile.empty()) {
    constexpr size_t kIllustName = 2144;
    if (set.header.illustFile.size() > 12) return Fail(error, "picture file name longer than 12 characters");
    for (const KWW_DirItem& item : items)
      if (item.kind == 5) return Fail(error, "directory kind 5 and a picture file name share their bytes");
    std::string name = set.header.illustFile;
    name.resize(12, '\0');
    // In file order: the header is read as 16-bit words, which swaps each pair in memory.
    std::string bytes = h.Str();
    bytes.replace(kIllustName, 12, name);
    h = KWW_Bytes();
    h.Append(bytes);
  }
  {
    std::string bytes = all.bytes.Str();
    bytes.replace(0, kHeaderSize, h.Str());
    all.bytes = KWW_Bytes();
    all.bytes.Append(bytes);
  }
  for (auto& [name, image] : images) out->files[name] = image.bytes.Str();
  return true;
}

bool KWW_WriteFiles(const KWW_Output& out, const std::string& hostDir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(hostDir, ec);
  if (ec) return Fail(error, "cannot make " + hostDir + ": " + ec.message());
  for (const auto& [name, bytes] : out.files) {
    std::string path = hostDir + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) return Fail(error, "cannot write " + path);
  }
  return true;
}
