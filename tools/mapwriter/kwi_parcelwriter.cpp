/*
 * Serialises parcel directories, lookup tables and the EXTDATA index into big-endian bytes. Sizes
 * are settled before addresses: entries are first reserved as zeros, the data they refer to is
 * placed on a unit boundary, and the entries are then patched with its address and size.
 * KWW_DirectoryBlockBytes does this with a list of pending blocks, KWW_ExtDataFile by patching the
 * growing file directly. References inside a block count 2-byte words from its start, so targets
 * are aligned to even offsets first. The table functions need no patching, because they collect
 * texts in a second buffer and append it after the offsets.
 */
#include "mapwriter/kwi_parcelwriter.h"

#include <algorithm>

#include "cp932text/cp932_text.h"
#include "mapwriter/be_bytes.h"
#include "wincompat/winnls.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Rounds up to whole units: 33 bytes in units of 32 give 2, and 0 bytes give 0. unitS must not be
// 0.
uint32_t Units(size_t bytes, uint16_t unitS) { return static_cast<uint32_t>((bytes + unitS - 1) / unitS); }

// Entries begin with a 4-byte address and a 2-byte size. Type 100 adds 24 bytes of file name;
// types 1 and 2 add two bytes that stay zero.
uint32_t EntrySize(uint8_t type) { return type == 0 ? 6 : type == 100 ? 30 : 8; }

// Appends data at the next S boundary of a buffer; its offset there.
size_t PlaceAt(std::string* buffer, const std::string& data, uint16_t unitS) {
  // The outer modulo keeps an already aligned buffer unchanged. With S = 32, a buffer of 10 bytes
  // gets 22 zeros and one of 64 gets none.
  buffer->append((unitS - buffer->size() % unitS) % unitS, '\0');
  size_t at = buffer->size();
  buffer->append(data);
  buffer->append((unitS - buffer->size() % unitS) % unitS, '\0');
  return at;
}

// Overwrites space that must already be reserved at `at`. The name is used for type 100 only;
// other types ignore it.
void PutEntry(KWW_Bytes* b, size_t at, uint32_t address, uint32_t units, uint8_t type, const std::string& name) {
  b->PatchBe32(at, address);
  b->PatchBe16(at + 4, units);
  if (type == 100) {
    KWW_Bytes n;
    n.Utf16Le(name, 12);
    const std::string& bytes = n.Str();
    // The first byte of each pair goes into the high half, so the big-endian patch writes the
    // bytes in their existing order and the name stays little-endian. The casts to uint8_t stop
    // negative chars from spreading sign bits into the other half.
    for (size_t k = 0; k < 24; k += 2) {
      b->PatchBe16(at + 6 + k, (static_cast<uint8_t>(bytes[k]) << 8) | static_cast<uint8_t>(bytes[k + 1]));
    }
  }
}
}  // namespace

// Works in two passes: the first builds all entries and division tables with address 0 and notes
// what is pending, the second places the data and patches the entries. `at` has to lie on an S
// boundary, and `named` must be given if an entry uses a named file. After a false return, `named`
// and the trailer may hold part of the data and should be discarded.
bool KWW_DirectoryBlockBytes(const KWW_DirectoryBlock& dir, uint32_t at, uint16_t S, uint16_t A,
                             KWW_NamedFiles* named, KWW_CellBlock* out, std::string* error) {
  if (dir.type != 0 && dir.type != 1 && dir.type != 2 && dir.type != 100) return Fail(error, "directory type");
  const uint32_t entrySize = EntrySize(dir.type);
  KWW_Bytes b;
  b.Be16(dir.type);
  // The word counts 2-byte units from the block's start: 2 means byte 4, where the first entry
  // table begins. A second table replaces it further down.
  b.Be16(dir.emptyMark ? 0xFFFF : 2);
  size_t entries = b.Size();
  b.Zeros(entrySize * dir.parcels.size());
  // Division tables after the entries; their data are placed once the block's size is known.
  struct Pending {
    size_t at;       // of the entry to patch
    // Points into `dir`, which outlives the list, so the parcel data is not copied.
    const std::string* data;
    bool named;
    std::string file;
    uint8_t type;  // entry layout type
  };
  std::vector<Pending> pending;
  for (size_t n = 0; n < dir.parcels.size(); ++n) {
    const KWW_ParcelEntry& p = dir.parcels[n];
    size_t e = entries + n * entrySize;
    // A type-100 division table sends its sub-blocks to the named file even when the directory
    // itself is of another type.
    bool namedData = dir.type == 100 || (p.kind == KWW_ParcelEntry::kDivided && p.tableType == 100);
    // The name field has 24 bytes, which is 12 characters of two bytes each.
    if ((dir.type == 100 || namedData) && (p.file.empty() || p.file.size() > 12)) {
      return Fail(error, "a named parcel entry needs a file name of 1-12 characters");
    }
    switch (p.kind) {
      case KWW_ParcelEntry::kNoData:
        PutEntry(&b, e, 0xFFFFFFFFu, 0, dir.type, p.file.empty() ? "PD000.KWI" : p.file);
        break;
      case KWW_ParcelEntry::kSingle:
        PutEntry(&b, e, 0, 0, dir.type, p.file);
        pending.push_back({e, &p.data, namedData, p.file, dir.type});
        break;
      case KWW_ParcelEntry::kDivided: {
        if (p.tableType != 0 && p.tableType != 100) return Fail(error, "division table type");
        if (p.subBlocks.empty() || p.subBlocks.size() > 4) return Fail(error, "1-4 sub-blocks");
        b.AlignTo(2);
        size_t table = b.Size();
        // The entry of a divided parcel holds the table's word offset inside this block and keeps
        // size 0. A single parcel cannot end with size 0, because zero units are refused below.
        PutEntry(&b, e, static_cast<uint32_t>(table / 2), 0, dir.type, p.file);
        // The sub-division goes into bits 8-9 and the table type into the low byte: which = 1 with
        // type 100 gives 0x0164.
        b.Be16((static_cast<uint32_t>(p.which & 3) << 8) | p.tableType);
        b.Be16(0);
        uint32_t tableEntry = p.tableType == 100 ? 30 : 6;
        size_t first = b.Size();
        b.Zeros(tableEntry * p.subBlocks.size());
        for (size_t k = 0; k < p.subBlocks.size(); ++k) {
          size_t te = first + k * tableEntry;
          PutEntry(&b, te, 0, 0, p.tableType, p.file);
          // An empty sub-block keeps address 0 and size 0. Queuing it would make the whole call
          // fail on its zero units.
          if (!p.subBlocks[k].empty()) pending.push_back({te, &p.subBlocks[k], namedData, p.file, p.tableType});
        }
        break;
      }
    }
  }
  if (!dir.guideParcels.empty()) {
    // The empty mark and the second table's start use the same header word, so they exclude each
    // other.
    if (dir.emptyMark || dir.guideParcels.size() != dir.parcels.size())
      return Fail(error, "a second entry table needs one entry per parcel");
    b.AlignTo(2);
    // 0xFFFF in the header word is the empty mark, which leaves 0xFFFE as the largest usable
    // offset.
    if (b.Size() / 2 > 0xFFFE) return Fail(error, "second entry table too far");
    b.PatchBe16(2, static_cast<uint32_t>(b.Size() / 2));
    size_t table = b.Size();
    b.Zeros(entrySize * dir.guideParcels.size());
    for (size_t n = 0; n < dir.guideParcels.size(); ++n) {
      const KWW_ParcelEntry& p = dir.guideParcels[n];
      size_t e = table + n * entrySize;
      // The guidance data goes to the file of the parcel with the same number; the guide entry's
      // own file field is not read.
      std::string file = dir.type == 100 ? dir.parcels[n].file : "";
      if (dir.type == 100 && file.empty()) file = "PD000.KWI";
      if (p.kind == KWW_ParcelEntry::kDivided) return Fail(error, "a guidance record is never divided");
      if (p.kind == KWW_ParcelEntry::kNoData) {
        PutEntry(&b, e, 0xFFFFFFFFu, 0, dir.type, file);
        continue;
      }
      PutEntry(&b, e, 0, 0, dir.type, file);
      pending.push_back({e, &p.data, dir.type == 100, file, dir.type});
    }
  }
  // From here on the block only gets patched, so its size is final. With S = 32, at = 64 and a
  // block of 70 bytes, the trailer starts at 64 + 3 x 32 = 160. The block is returned unpadded,
  // yet the addresses count on the trailer starting at that boundary.
  uint32_t trailerStart = at + Units(b.Size(), S) * S;
  out->trailer.clear();
  for (const Pending& p : pending) {
    size_t offset;
    if (p.named) {
      // The offset counts from the start of the named file, which is created on first use and
      // keeps growing over calls that share the map.
      offset = PlaceAt(&(*named)[p.file], *p.data, S);
    } else {
      offset = trailerStart + PlaceAt(&out->trailer, *p.data, S);
    }
    uint32_t address, units = Units(p.data->size(), S);
    // The size field has 16 bits. This also refuses a single parcel or guidance record whose data
    // is empty.
    if (units == 0 || units > 0xFFFF) return Fail(error, "parcel block size");
    if (!KWW_Address(static_cast<uint32_t>(offset), S, A, &address)) return Fail(error, "parcel block address");
    b.PatchBe32(p.at, address);
    b.PatchBe16(p.at + 4, units);
  }
  out->block = b.Str();
  return true;
}

// The list is taken by value, so sorting leaves the caller's order alone. Offsets count 2-byte
// words from the start of the text area: "AB" takes 3 bytes at offset 0, and after one padding
// byte the next text has offset 2.
std::string KWW_FacilityTable(std::vector<std::pair<uint16_t, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  KWW_Bytes b, text;
  b.Be16(static_cast<uint32_t>(entries.size()));
  for (auto& [key, name] : entries) {
    text.AlignTo(2);
    b.Be16(key);
    b.Be16(static_cast<uint32_t>(text.Size() / 2));
    text.Append(name);
    text.U8(0);
  }
  b.Append(text.Str());
  return b.Str();
}

// Laid out like the facility table but without keys: a name's position is its number, so the order
// must be kept.
std::string KWW_RoadTable(const std::vector<std::string>& names) {
  KWW_Bytes b, text;
  b.Be16(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    text.AlignTo(2);
    b.Be16(static_cast<uint32_t>(text.Size() / 2));
    text.Append(name);
    text.U8(0);
  }
  b.Append(text.Str());
  return b.Str();
}

size_t KWW_RoadTableSize(const std::vector<std::string>& names) {
  size_t text = 0;
  // Has to follow the padding of KWW_RoadTable. Names of 2 and 1 bytes take 3, then 4 + 2 = 6
  // bytes of text, and 2 + 4 + 6 = 12 in all.
  for (const std::string& name : names) text = (text + 1) / 2 * 2 + name.size() + 1;
  return KWW_RoadTableSize(names.size(), text);
}

std::string KWW_HwyIdTable(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  KWW_Bytes b;
  b.Be32(static_cast<uint32_t>(pairs.size()));
  for (auto& [k, v] : pairs) {
    b.Be32(k);
    b.Be32(v);
  }
  return b.Str();
}

std::string KWW_ToAnsi(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second one converts. Lengths are passed explicitly, so no
  // terminator is counted; a failed measurement gives an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  // The code page has no accented Latin letters: "Côte" is written "Cote", not "C?te".
  wide = Cp932_FoldLatin(wide);
  // The length is taken again from the folded text, so the conversion covers exactly what folding
  // returned.
  n = static_cast<int>(wide.size());
  int m = WideCharToMultiByte(CP_SJIS, 0, wide.data(), n, nullptr, 0, "?", nullptr);
  if (m <= 0) return {};
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_SJIS, 0, wide.data(), n, out.data(), m, "?", nullptr);
  return out;
}

// ---- EXTDATA.KWI ----
namespace {
constexpr uint32_t kExtDirAt = 2048;
constexpr uint16_t kExtUnit = 32;
constexpr uint32_t kExtHigh = 2048;

// The upper 24 bits count blocks of 2048 bytes and the low byte counts 32-byte units within the
// block, 0-63. Offset 2080 becomes 0x0101. An offset off the unit boundary cannot be expressed and
// is refused.
bool ExtAddress(size_t offset, uint32_t* address) {
  if (offset % kExtUnit != 0) return false;
  uint32_t hi = static_cast<uint32_t>(offset / kExtHigh), lo = static_cast<uint32_t>(offset % kExtHigh / kExtUnit);
  if (hi > 0xFFFFFF) return false;
  *address = (hi << 8) | lo;
  return true;
}

std::string AttributeBlock(const KWW_ExtRecord& r) {
  KWW_Bytes b;
  b.Zeros(12);
  b.Be32(r.mark);
  b.Be16(2);  // the entry table at byte 16 + 2 x 2
  b.Be16(static_cast<uint32_t>(r.entries.size()));
  size_t table = b.Size();
  b.Zeros(8 * r.entries.size());
  for (size_t k = 0; k < r.entries.size(); ++k) {
    const KWW_ExtEntry& e = r.entries[k];
    b.PatchBe32(table + 8 * k, e.key);
    // Word offset of the entry's items from the block's start. It is exact because every item has
    // an even length: 8 bytes, plus 2 for bit 1, plus 4 and 2 per word for an extension.
    b.PatchBe16(table + 8 * k + 4, static_cast<uint32_t>(b.Size() / 2));
    b.PatchBe16(table + 8 * k + 6, static_cast<uint32_t>(e.items.size()));
    for (const KWW_ExtItem& it : e.items) {
      b.U8(0);
      // The bits announce the optional parts that follow the 8 fixed bytes: first the two bytes of
      // bit 1, then the extension.
      b.U8((it.hasExtension ? 1 : 0) | (it.flagBit1 ? 2 : 0));
      b.Be32(it.id);
      b.Be16(0);
      if (it.flagBit1) b.Be16(0);
      if (it.hasExtension) {
        b.Be16(it.attribute);
        b.Be16(static_cast<uint32_t>(it.extensionWords.size()));
        for (uint16_t w : it.extensionWords) b.Be16(w);
      }
    }
  }
  return b.Str();
}

// A record block with its attribute block behind it.
std::string RecordBlock(const KWW_ExtRecord& r, uint32_t* units) {
  KWW_Bytes b;
  b.Zeros(40);  // n at byte 34 stays 0
  b.Zeros(2);
  // The reference to the attribute block sits at byte 42: a word offset and a length in words. The
  // record part ends at byte 48, and only that part is counted in *units, giving 2.
  size_t ref = b.Size();
  b.Zeros(6);
  *units = Units(b.Size(), kExtUnit);
  if (!r.noAttributes) {
    std::string attr = AttributeBlock(r);
    b.AlignTo(2);
    b.PatchBe32(ref, static_cast<uint32_t>(b.Size() / 2));
    b.PatchBe16(ref + 4, static_cast<uint32_t>((attr.size() + 1) / 2));
    b.Append(attr);
    b.AlignTo(2);
  }
  return b.Str();
}
}  // namespace

// Places each parent block before its children and then patches the child's address into the
// parent's bytes in `file`. *out is assigned only on success.
bool KWW_ExtDataFile(const KWW_ExtSet& set, std::string* out, std::string* error) {
  const KWW_Grid& g1 = set.stages[0];
  const KWW_Grid& g2 = set.stages[1];
  const KWW_Grid& g3 = set.stages[2];
  for (const KWW_Grid& g : set.stages)
    if (g.cols < 1 || g.cols > 256 || g.rows < 1 || g.rows > 256) return Fail(error, "stage division");
  std::string file(kExtDirAt + 18, '\0');
  // Returns an offset on the 32-byte boundary that ExtAddress demands. Positions are kept as
  // offsets, since appending may move the string's memory.
  auto place = [&](const std::string& data) {
    file.append((kExtUnit - file.size() % kExtUnit) % kExtUnit, '\0');
    size_t at = file.size();
    file += data;
    return at;
  };
  // Index: header, level record, cell records, their entry blocks.
  const uint32_t size1 = 21, size2 = 5;
  KWW_Bytes ix;
  ix.Zeros(8);
  ix.SignMag24(set.north);
  ix.SignMag24(set.south);
  ix.SignMag24(set.west);
  ix.SignMag24(set.east);
  // Record sizes in 2-byte words: 21 for the 42-byte level record and 5 for each 10-byte cell
  // record. They must change together with those layouts.
  ix.Be16(size1);
  ix.Be16(size2);
  ix.Be16(0);
  ix.Be16(1);
  ix.Be16(static_cast<uint32_t>(set.cells.size()));
  {
    KWW_Bytes lr;
    lr.U8(0);  // level 0 in bits 2-7
    lr.Zeros(23);
    for (const KWW_Grid& g : set.stages) {
      // Stored less one, so that 256 fits into a byte. Rows come first here, although stages are
      // given as columns, rows.
      lr.U8(static_cast<uint32_t>(g.rows - 1));
      lr.U8(static_cast<uint32_t>(g.cols - 1));
    }
    lr.Zeros(2 * size1 - lr.Size());
    ix.Append(lr.Str());
  }
  for (auto& [cell1, cells2] : set.cells) {
    // The cell number has one byte in its record, so cells above 255 are refused even where the
    // grid has more.
    if (cell1 < 0 || cell1 >= g1.cols * g1.rows || cell1 > 255) return Fail(error, "stage-1 cell");
    ix.U8(0);
    ix.U8(static_cast<uint32_t>(cell1));
    ix.Zeros(4);
    // Size of the cell's entry block in words, 3 for each 6-byte entry: four stage-2 cells give
    // 12.
    ix.Be32(static_cast<uint32_t>(3 * cells2.size()));
  }
  // Entry positions within the index, in the order of the walk. The loop that fills them must
  // visit the cells in the same order.
  std::vector<size_t> entryAt;
  for (auto& [cell1, cells2] : set.cells) {
    (void)cell1;
    if (static_cast<int>(cells2.size()) > g2.cols * g2.rows) return Fail(error, "stage-2 cells");
    for (size_t k = 0; k < cells2.size(); ++k) {
      entryAt.push_back(ix.Size());
      ix.Zeros(6);
    }
  }
  size_t indexAt = place(ix.Str());
  // Index blocks and records, reached by address.
  size_t n = 0;
  for (auto& [cell1, cells2] : set.cells) {
    (void)cell1;
    for (const std::vector<KWW_ExtCell>& cells3 : cells2) {
      // The counter advances for empty cells too; otherwise later cells would patch the wrong
      // entries.
      size_t e = indexAt + entryAt[n++];
      if (cells3.empty()) continue;  // size 0: no data
      // A stage-3 list is either empty or complete, whereas a stage-2 list may be shorter than its
      // grid.
      if (static_cast<int>(cells3.size()) != g3.cols * g3.rows) return Fail(error, "stage-3 cells");
      uint32_t entry = set.wideIndexEntries ? 8 : 6;
      KWW_Bytes blk;
      blk.U8(0);
      blk.U8(set.wideIndexEntries ? 1 : 0);
      blk.Zeros(2);
      blk.Zeros(entry * cells3.size());
      // Records are placed only after their index block, so the positions noted here are relative
      // to that block.
      std::vector<std::pair<size_t, const KWW_ExtRecord*>> records;  // entry field at, record
      for (size_t k = 0; k < cells3.size(); ++k) {
        const KWW_ExtCell& c = cells3[k];
        size_t fe = 4 + entry * k;
        if (c.kind == KWW_ExtCell::kNoData) {
          blk.PatchBe32(fe, 0xFFFFFFFFu);
        } else if (c.kind == KWW_ExtCell::kRecord) {
          records.push_back({fe, &c.record});
        } else {
          // The mask keeps the index within stages[2] to stages[5]; subPair 1 selects stages[3].
          const KWW_Grid& sp = set.stages[2 + (c.subPair & 3)];
          if (static_cast<int>(c.subCells.size()) != sp.cols * sp.rows) return Fail(error, "sub-index cells");
          blk.AlignTo(2);
          // A sub-index is reached by its word offset inside this block, with size 0. Its entries
          // have 6 bytes even when the block's main entries have 8.
          blk.PatchBe32(fe, static_cast<uint32_t>(blk.Size() / 2));
          blk.U8(static_cast<uint32_t>(c.subPair & 3));
          blk.U8(0);
          blk.Zeros(2);
          for (const KWW_ExtRecord& r : c.subCells) {
            records.push_back({blk.Size(), &r});
            blk.Zeros(6);
          }
        }
      }
      size_t blockAt = place(blk.Str());
      uint32_t address;
      if (!ExtAddress(blockAt, &address)) return Fail(error, "index block address");
      for (int k = 0; k < 4; ++k) file[e + k] = static_cast<char>(address >> (24 - 8 * k));
      uint32_t units = Units(blk.Size(), kExtUnit);
      file[e + 4] = static_cast<char>(units >> 8);
      file[e + 5] = static_cast<char>(units);
      for (auto& [fe, r] : records) {
        // rUnits covers the record without its attribute block, although both are placed together.
        uint32_t rUnits;
        std::string bytes = RecordBlock(*r, &rUnits);
        size_t recAt = place(bytes);
        uint32_t ra;
        if (!ExtAddress(recAt, &ra)) return Fail(error, "record address");
        size_t p = blockAt + fe;
        for (int k = 0; k < 4; ++k) file[p + k] = static_cast<char>(ra >> (24 - 8 * k));
        file[p + 4] = static_cast<char>(rUnits >> 8);
        file[p + 5] = static_cast<char>(rUnits);
      }
    }
  }
  uint32_t dataAddress;
  if (!ExtAddress(indexAt, &dataAddress)) return Fail(error, "index address");
  // The index address goes to byte 2048, the start of the 18-byte area reserved above; its other
  // bytes stay zero.
  for (int k = 0; k < 4; ++k) file[kExtDirAt + k] = static_cast<char>(dataAddress >> (24 - 8 * k));
  file.append((kExtUnit - file.size() % kExtUnit) % kExtUnit, '\0');
  *out = file;
  return true;
}
