/*
 * Packs finished unit bytes into the route network's files and index, and builds the pieces of
 * parcel data blocks. KWW_BuildNetwork lays out the table with empty address fields, places the
 * units, patches their addresses into the file's copy of the table, and then writes the index. The
 * parcel functions stand apart from it: they return file bytes whose offsets and lengths count
 * 16-bit words, and KWW_ParcelBlockBytes takes such strings as its sub-records.
 */
#include "mapwriter/kwi_netwriter.h"

#include <algorithm>

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_writer.h"

// Adding 10 gives levels 0 to 89 two digits, so level and unit cannot run together: level 1, unit
// 23 is NW1123.KWI.
std::string KWW_NetUnitFile(int level, size_t unit) {
  return "NW" + std::to_string(level + 10) + std::to_string(unit) + ".KWI";
}

// The output should come in empty, since entry offsets are appended to it and a failure can leave
// part of the work there. unitS must not be 0, as sizes are divided by it.
bool KWW_BuildNetwork(const KWW_NetSet& set, uint16_t unitS, uint16_t unitA, uint32_t tableBase,
                      KWW_NetOutput* out, std::string* error) {
  auto fail = [&](const std::string& e) {
    if (error) *error = e;
    return false;
  };
  // The code, the unit count, the entry size and the five sizes fill eight words; fewer would make
  // the padding length at the end wrap.
  if (set.levelEntryWords < 8) return fail("level entries hold at least 8 words");
  bool named = set.mode == 100;
  // Table layout first: every entry's size is fixed per level, so unit places can follow it.
  KWW_Bytes table;
  std::vector<size_t> unitFields;  // where each entry's address and size go
  std::vector<const std::string*> units;
  std::vector<std::string> unitNames;
  for (const KWW_NetLevel& l : set.levels) {
    for (size_t u = 0; u < l.units.size(); ++u) {
      size_t start = table.Size();
      out->entryOffsets.push_back(static_cast<uint32_t>(start));
      if (u < l.regions.size()) {
        // The box as two pairs of 24-bit numbers: (north, south), then (west, east).
        const KWW_NetRegion& r = l.regions[u];
        table.SignMag24(r.north);
        table.SignMag24(r.south);
        table.SignMag24(r.west);
        table.SignMag24(r.east);
        table.Be16(r.upper);
        table.Zeros(4);
      } else {
        // As long as a filled record (12 bytes of box, 2 of count word, 4 zero), so the address
        // lies at byte 18 of an entry either way.
        table.Zeros(18);
      }
      unitFields.push_back(table.Size());
      table.Zeros(6);
      if (named) {
        std::string name = KWW_NetUnitFile(l.code, u);
        table.Utf16Le(name, name.size() + 1);
        unitNames.push_back(name);
      } else {
        // Keeps unitNames in step with units, as both are indexed by the same number below.
        unitNames.push_back("");
      }
      // This has to come before the padding, whose unsigned subtraction would wrap. An entry
      // without a name takes 24 bytes, exactly the default 12 words.
      if (table.Size() > start + 2u * l.entryWords) return fail("entry too small for its name");
      table.Zeros(start + 2u * l.entryWords - table.Size());
      units.push_back(&l.units[u]);
    }
  }
  std::string tableFile = set.tableFile.empty() ? "NETWORK.KWI" : set.tableFile;
  KWW_Bytes file;
  file.Zeros(tableBase);
  file.Append(table.Str());
  file.AlignTo(unitS);
  out->tableOffset = tableBase;
  // Rounded up to whole size units: a table of 300 bytes with unitS 256 is recorded as 512.
  out->tableSize = static_cast<uint32_t>(((table.Size() + unitS - 1) / unitS) * unitS);
  for (size_t i = 0; i < units.size(); ++i) {
    KWW_Bytes* dst = &file;
    KWW_Bytes own;
    // With a file of its own the unit starts at offset 0; otherwise it follows the table and the
    // earlier units.
    if (named) dst = &own;
    dst->AlignTo(unitA);
    uint32_t at = static_cast<uint32_t>(dst->Size());
    dst->Append(*units[i]);
    // A unit file of its own ends with its data: its last size unit is read short.
    if (!named) dst->AlignTo(unitS);
    uint32_t address;
    if (!KWW_Address(at, unitS, unitA, &address)) return fail("unit offset has no address");
    // The table has already been copied into the file, so a patch to `table` itself would be lost.
    file.PatchBe32(tableBase + unitFields[i], address);
    file.PatchBe16(tableBase + unitFields[i] + 4, static_cast<uint32_t>((units[i]->size() + unitS - 1) / unitS));
    if (named) out->files[unitNames[i]] = own.Str();
  }
  out->files[tableFile] = file.Str();
  // The index.
  KWW_Bytes ix;
  ix.Zeros(2);
  ix.Be16(set.mode);
  ix.Zeros(4);
  uint32_t tableAddress;
  if (!KWW_Address(tableBase, unitS, unitA, &tableAddress)) return fail("table offset has no address");
  ix.Be32(tableAddress);
  ix.Be16(out->tableSize / unitS);
  // The name goes in as given: an empty one stays empty here, though the file is stored under the
  // default name.
  ix.Utf16Le(set.tableFile, 16);
  ix.U8(static_cast<uint32_t>(set.levels.size()));
  ix.U8(0);
  ix.Be16(set.levelEntryWords);
  for (const KWW_NetLevel& l : set.levels) {
    // The level sits in the top six bits as a signed number: 2 becomes 0x0800 and -1 becomes
    // 0xFC00.
    ix.Be16(static_cast<uint16_t>(static_cast<int16_t>(l.code) << 10));
    ix.Be16(static_cast<uint32_t>(l.units.size()));
    ix.Be16(l.entryWords);
    for (uint16_t s : l.sizes) ix.Be16(s);
    ix.Zeros(2u * (set.levelEntryWords - 8));
  }
  out->index = ix.Str();
  return true;
}

std::string KWW_ParcelBlockBytes(const KWW_ParcelBlock& block) {
  KWW_Bytes b;
  b.Be16(0);
  b.Be32(block.id1);
  b.Be32(block.id2);
  b.Be16(0);
  b.Be16(block.attribute);
  b.Be16(block.word7);
  b.Zeros(4);
  b.Be16(block.scaled[0]);
  b.Be16(block.scaled[1]);
  b.Zeros(10);
  b.Be16(static_cast<uint32_t>(block.levels.size()));
  for (auto& [code, attr] : block.levels) {
    b.Be16(static_cast<uint16_t>(static_cast<int16_t>(code) << 10));
    b.Be16(attr);
  }
  size_t dir = b.Size();
  b.Zeros(5 * 6);
  // Keys must be 0 to 4, as the directory has five entries; an index without bytes keeps a zero
  // entry. With no levels, header and directory take 66 bytes, so the first sub-record starts at
  // word 33.
  for (auto& [index, bytes] : block.subRecords) {
    b.AlignTo(2);
    uint32_t words = static_cast<uint32_t>(b.Size() / 2);
    b.Append(bytes);
    b.PatchBe32(dir + 6u * static_cast<uint32_t>(index), words);
    b.PatchBe16(dir + 6u * static_cast<uint32_t>(index) + 4, static_cast<uint32_t>((bytes.size() + 1) / 2));
  }
  return b.Str();
}

std::string KWW_CountedTable(const std::vector<std::pair<uint16_t, uint16_t>>& listEntries,
                             const std::vector<std::string>& records) {
  KWW_Bytes b;
  b.Zeros(4);
  // Both counts are single bytes, so neither list may pass 255.
  b.U8(static_cast<uint32_t>(listEntries.size()));  // high byte of word 2: count A
  b.U8(static_cast<uint32_t>(records.size()));      // low byte: count B
  b.Zeros(2);
  for (auto& [w0, w1] : listEntries) {
    b.Be16(w0);
    b.Be16(w1);
  }
  size_t entries = b.Size();
  b.Zeros(4 * records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // An empty record keeps offset and size 0, which no stored record can have, as the header
    // comes first.
    if (records[i].empty()) continue;
    b.AlignTo(2);
    // One list entry and two records make 8 + 4 + 8 = 20 bytes before the first record, which then
    // starts at word 10.
    b.PatchBe16(entries + 4 * i, static_cast<uint32_t>(b.Size() / 2));
    b.PatchBe16(entries + 4 * i + 2, static_cast<uint32_t>((records[i].size() + 1) / 2));
    b.Append(records[i]);
  }
  b.AlignTo(2);
  return b.Str();
}

std::string KWW_SortedKeyTable(std::vector<std::pair<uint16_t, uint16_t>> keys) {
  // Orders by the first word, then by the second. Duplicates stay, and the caller's vector is
  // untouched because the keys come by value.
  std::sort(keys.begin(), keys.end());
  KWW_Bytes b;
  b.Zeros(4);
  b.Be16(static_cast<uint32_t>(keys.size()));
  b.Zeros(2);
  for (auto& [k0, k1] : keys) {
    b.Be16(k0);
    b.Be16(k1);
  }
  return b.Str();
}

std::string KWW_LinkList(uint16_t flags, const std::vector<KWW_LinkRecord>& links) {
  KWW_Bytes b;
  b.Be16(flags);
  for (const KWW_LinkRecord& l : links) {
    // Each record is built apart, so its own size gives the length in word 0. The shortest has 5
    // words (flags 7, g 0, bit 31 of the value clear) and the longest 15, well within the 12
    // length bits.
    KWW_Bytes r;
    r.Zeros(2);
    r.Be32(l.value);
    r.Be16(l.word3);
    for (int i = 0; i < 3; ++i)
      if (!(flags & (1u << (2 - i)))) r.Be16(l.opt[i]);
    r.Be16(l.g);
    if (l.g & 0x800) {
      r.Be32(l.shapeStart);
      r.Be16(l.shapeCount);
    }
    if (l.g & 0x200) {
      r.Be16(l.bit9[0]);
      r.Be16(l.bit9[1]);
    }
    if (l.g & 0x2) r.Be16(l.bit1);
    if (l.value & 0x80000000u) r.Be16(l.trailing);
    r.PatchBe16(0, (l.word0Extra & 0xF000u) | static_cast<uint32_t>(r.Size() / 2));
    b.Append(r.Str());
  }
  return b.Str();
}

std::string KWW_NodeArea(const std::vector<KWW_NodeRecord>& nodes) {
  KWW_Bytes b;
  // The records start behind four reference words per node: with three nodes, the first holding
  // two words, the offsets begin 12, 14. The second loop must keep the same node order.
  size_t recordWords = 4 * nodes.size();
  for (const KWW_NodeRecord& n : nodes) {
    b.Be32(n.id);
    b.Be16(n.flags);
    b.Be16(static_cast<uint32_t>(recordWords));
    recordWords += n.words.size();
  }
  for (const KWW_NodeRecord& n : nodes)
    for (uint16_t w : n.words) b.Be16(w);
  return b.Str();
}

std::string KWW_ShapeList(const std::vector<KWW_ShapePoint>& points, const std::string& second) {
  KWW_Bytes b;
  b.Zeros(2);
  b.Be16(4);  // low byte: the first record follows the 4 header words
  b.Be16(static_cast<uint32_t>(points.size()));
  size_t w3 = b.Size();
  b.Zeros(2);
  for (const KWW_ShapePoint& p : points) {
    b.Be16(static_cast<uint32_t>(p.deltas.size()));
    b.Be16(p.x);
    b.Be16(p.y);
    for (auto& [dx, dy] : p.deltas) {
      b.U8(static_cast<uint8_t>(dx));
      b.U8(static_cast<uint8_t>(dy));
    }
  }
  if (!second.empty()) {
    // The offset counts from the end of the four header words: one point with two deltas takes 3 +
    // 2 words, so it is 5. Without a second list the word stays 0.
    b.PatchBe16(w3, static_cast<uint32_t>(b.Size() / 2 - 4));
    b.Append(second);
  }
  return b.Str();
}
