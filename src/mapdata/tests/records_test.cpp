/*
 * Checks the functions that decode map records: packed numbers, parcel block headers, tables, link
 * and node records, shape lists, and the plane geometry used on their points. Most record tests
 * build file bytes with the writer, turn them into host-order words through Block, and hand the
 * readers a bounded view. The expected values are written out by hand, so writer and reader cannot
 * agree on a shared mistake unnoticed. Many tests then damage or shorten the same bytes and expect
 * a failure result instead of a read past the view. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "mapwriter/kwi_netwriter.h"
#include "platform/math_fixed.h"

namespace {
// File bytes through the block conversion, as a block server hands them out.
struct Block {
  // The conversion works on whole words, so an odd length is padded with a zero byte first;
  // otherwise the last byte would be left out of the swap.
  explicit Block(const std::string& file) : bytes(file.begin(), file.end()) {
    if (bytes.size() % 2) bytes.push_back(0);
    KWI_SwapWords(bytes.data(), static_cast<int32_t>(bytes.size() / 2));
  }
  // The view points into bytes, so the Block has to outlive it and bytes must not be resized
  // meanwhile.
  KWI_BlockView View() const { return KWI_BlockView(bytes.data(), bytes.size()); }
  std::vector<uint8_t> bytes;
};
uint32_t P(int x, int y) { return KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y)); }
}  // namespace

TEST(Records, PackedValues) {
  // The word holds a 12-bit number m and, above it, an exponent e, for a value of m x 4^e. 4096
  // needs e = 1 and m = 1024, giving 0x1400. The largest exponent, 7, reaches 67108863; one more
  // would need m = 4096 and is refused.
  struct {
    uint32_t value;
    int ok;
    uint16_t word;
  } enc[] = {{4095, 1, 0x0FFF}, {4096, 1, 0x1400}, {67108863, 1, 0x7FFF}, {67108864, 0, 0}};
  for (auto& c : enc) {
    uint16_t w = 0;
    EXPECT_EQ(KWI_EncodeScaled16(c.value, &w), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(w, c.word) << c.value;
    }
  }
  EXPECT_EQ(KWI_DecodeScaled16(0x1400), 4096u);
  // Encoding drops low bits: 67108863 became 0x7FFF, which reads back as 4095 x 16384 = 67092480.
  EXPECT_EQ(KWI_DecodeScaled16(0x7FFF), 67092480u);
  // The low 13 bits are added to 4096 times the top three, so 3 and 5 give 12293.
  EXPECT_EQ(KWI_DecodePacked16((3 << 13) | 5), 5u + 3 * 4096);
  // Bit 15 selects the unit: 0x96 is 150, read as hundredths when the bit is clear and as whole
  // units when it is set.
  EXPECT_FLOAT_EQ(KWI_DecodeHundredths(0x0096), 1.5f);
  EXPECT_FLOAT_EQ(KWI_DecodeHundredths(0x8096), 150.0f);
  // Two 24-bit numbers 0x123456 and 0xABCDEF stored big-endian, then word-swapped.
  Block b(std::string("\x12\x34\x56\xAB\xCD\xEF", 6));
  // After the swap the words are 0x1234, 0x56AB and 0xCDEF, so the middle word is shared: its high
  // byte ends the first number and its low byte begins the second.
  uint32_t first, second;
  KWI_Unpack24Pair(b.bytes.data(), &first, &second);
  EXPECT_EQ(first, 0x123456u);
  EXPECT_EQ(second, 0xABCDEFu);
  // Bits above the low four are ignored: 0x13 counts as class 3 and 0x10007 as class 7. Class 7
  // joins group 8; the other classes listed keep their number.
  const int groups[][2] = {{0, 0}, {6, 6}, {7, 8}, {8, 8}, {9, 9}, {14, 14}, {15, 15}, {0x13, 3}, {0x10007, 8}};
  for (auto& g : groups) EXPECT_EQ(KWI_RoadClassToGroup(g[0]), g[1]) << g[0];
  uint8_t id6[6];
  KWI_MakeId6(id6, 0x12345678, 0x9ABC);
  uint16_t w[3];
  std::memcpy(w, id6, 6);
  EXPECT_EQ(KWI_GetU32FromWords(w), 0x12345678u);
  EXPECT_EQ(w[2], 0x9ABC);
}

TEST(Records, BlockHeaderAndSubRecords) {
  KWW_ParcelBlock pb;
  pb.id1 = 0x01020304;
  pb.id2 = 0xA0B0C0D0;
  pb.attribute = 0x8001;
  pb.word7 = 0x5A01;
  pb.scaled[0] = 0x0096;
  pb.scaled[1] = 0x8002;
  // Level -2 appears twice to fix two rules. The code has to be read as signed, or 2 would be the
  // minimum and 0x11 the answer, and of two equal minimums the first wins, so 0x22 is expected and
  // not 0x33.
  pb.levels = {{2, 0x11}, {-2, 0x22}, {-2, 0x33}, {4, 0x44}};
  pb.subRecords[0] = std::string("\x00\x07\x00\x08", 4);
  pb.subRecords[2] = std::string("\xBE\xEF", 2);
  std::string file = KWW_ParcelBlockBytes(pb);
  // Golden bytes from the header layout: ids at words 1-4, attribute word 6, count word 17, entries
  // from word 18 (level code in bits 15-10), the directory from word 18 + 2C.
  const uint8_t golden[] = {0, 0, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 0x80, 0x01, 0x5A, 0x01};
  ASSERT_GE(file.size(), 80u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(golden), sizeof golden), file.substr(0, 16));
  EXPECT_EQ(file.substr(34, 4), std::string("\x00\x04\x08\x00", 4));  // count 4, level 2 << 10
  // Sub-record 0 right after the 5 x 3 directory words: word 18 + 8 + 15 = 41.
  EXPECT_EQ(file.substr(52, 6), std::string("\x00\x00\x00\x29\x00\x02", 6));
  Block b(file);
  uint32_t ids[2];
  uint16_t attr;
  ASSERT_EQ(KWI_GetIdAndAttr(b.View(), ids, &attr), 1);
  EXPECT_EQ(ids[0], 0x01020304u);
  EXPECT_EQ(ids[1], 0xA0B0C0D0u);
  EXPECT_EQ(attr, 0x8001);
  // Byte 15 is counted after the word swap: it is the high byte of word 7, 0x5A01, which sits at
  // byte 14 in the file.
  EXPECT_EQ(KWI_GetRecordByte15(b.View()), 0x5A);
  EXPECT_EQ(KWI_GetMinLevelAttr(b.View()), 0x22);
  float sc[2];
  KWI_GetScaledPair(sc, b.View());
  EXPECT_FLOAT_EQ(sc[0], 1.5f);
  EXPECT_FLOAT_EQ(sc[1], 2.0f);
  KWI_BlockView sub;
  ASSERT_EQ(KWI_GetSubRecord(0, b.View(), &sub), 1);
  uint16_t v;
  ASSERT_TRUE(sub.Word(1, &v));
  EXPECT_EQ(v, 8);
  EXPECT_EQ(KWI_GetSubRecord(1, b.View(), &sub), 0);  // size 0
  EXPECT_EQ(KWI_GetSubRecord(5, b.View(), &sub), 0);
  EXPECT_EQ(KWI_GetSubRecord(-1, b.View(), &sub), 0);
  // A damaged directory offset past the block, and a view cut inside the header, fail cleanly.
  std::string bad = file;
  // Bytes 52 to 55 hold the offset of sub-record 0 in words. This changes it from 0x29 to 0x7F29,
  // far beyond the block.
  bad[54] = 0x7F;
  Block bb(bad);
  EXPECT_EQ(KWI_GetSubRecord(0, bb.View(), &sub), 0);
  // 40 bytes keep the count word, which says 4, but just the first of the level entries. The
  // result is -1, the same as for an empty level list.
  EXPECT_EQ(KWI_GetMinLevelAttr(KWI_BlockView(b.bytes.data(), 40)), -1);
  KWW_ParcelBlock empty;
  Block e(KWW_ParcelBlockBytes(empty));
  EXPECT_EQ(KWI_GetMinLevelAttr(e.View()), -1);
}

TEST(Records, CountedAndSortedTables) {
  std::string rec3 = std::string("\xBF\x07\x00\x01\x00\x09", 6);
  std::string table = KWW_CountedTable({{0x0010, 0x0020}, {0xFFFF, 0x0001}},
                                       {std::string("\x00\x01", 2), std::string(), std::string("\x00\x03", 2), rec3});
  Block t(table);
  uint16_t le[2];
  EXPECT_EQ(KWI_GetListEntry(t.View(), 0, le), 1);
  EXPECT_EQ(le[0], 0x10);
  EXPECT_EQ(le[1], 0x20);
  EXPECT_EQ(KWI_GetListEntry(t.View(), 1, le), 0);  // unusable
  EXPECT_EQ(KWI_GetListEntry(t.View(), 2, le), 0);
  KWI_BlockView r;
  uint16_t v;
  ASSERT_EQ(KWI_GetTableEntry(2, t.View(), &r), 1);
  ASSERT_TRUE(r.Word(0, &v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(KWI_GetTableEntry(1, t.View(), &r), 0);  // absent
  EXPECT_EQ(KWI_GetTableEntry(4, t.View(), &r), 0);  // = count B
  ASSERT_EQ(KWI_FindDataIdRecord(t.View(), &r), 1);
  ASSERT_TRUE(r.Word(2, &v));
  // The third word identifies record 3, the one beginning with 0xBF07; records 0 and 2 have a
  // single word.
  EXPECT_EQ(v, 9);
  // A table cut short of its entries fails instead of reading on.
  EXPECT_EQ(KWI_GetTableEntry(3, KWI_BlockView(t.bytes.data(), 20), &r), 0);

  // The rows are passed out of order, and two share the first value 5, so a search must compare
  // both halves. A key carries the first value in its low half: 0x00010005 is {5, 1}. A row of
  // 0xFFFF, 0xFFFF is found like the others, and the shortened view misses a key that the whole
  // table holds.
  Block s(KWW_SortedKeyTable({{5, 1}, {3, 9}, {5, 0}, {0xFFFF, 0xFFFF}}));
  EXPECT_EQ(KWI_SearchTable(0x00010005u, 0, s.View()), 1);
  EXPECT_EQ(KWI_SearchTable(0x00090003u, 0, s.View()), 1);
  EXPECT_EQ(KWI_SearchTable(0xFFFFFFFFu, 0, s.View()), 1);
  EXPECT_EQ(KWI_SearchTable(0x00020005u, 0, s.View()), 0);
  EXPECT_EQ(KWI_SearchTable(0x00010005u, 0, KWI_BlockView(s.bytes.data(), 12)), 0);
  // Element 2 at 2 words per element starts 4 words in, which is 8 bytes.
  EXPECT_EQ(KWI_ElementAddr(2, s.View(), 2).Base(), s.bytes.data() + 8);
}

TEST(Records, LinkRecordsForEveryFlagCombination) {
  for (uint16_t f = 0; f < 8; ++f) {
    for (int gset = 0; gset < 8; ++gset) {
      for (int trailing = 0; trailing < 2; ++trailing) {
        KWW_LinkRecord l;
        l.value = 0x01234567u | (trailing ? 0x80000000u : 0);
        l.word3 = 0x3333;
        l.opt[0] = 0x4444;
        l.opt[1] = 0x5555;
        l.opt[2] = 0x6666;
        // Three bits of g announce optional groups: 0x800 the shape start and count, 0x200 two
        // words, 0x2 one word. The trailing word is announced elsewhere, by the top bit of value.
        l.g = static_cast<uint16_t>(0x0010 | ((gset & 1) ? 0x800 : 0) | ((gset & 2) ? 0x200 : 0) | ((gset & 4) ? 0x2 : 0));
        l.shapeStart = 0x00020003;
        l.shapeCount = 7;
        l.bit9[0] = 0x9990;
        l.bit9[1] = 0x9991;
        l.bit1 = 0x1111;
        l.trailing = 0x7777;
        // The two records differ in word3, so a[3] shows whether index 0 really gave the first
        // one.
        KWW_LinkRecord other = l;
        other.word3 = 0xABCD;
        Block b(KWW_LinkList(f, {l, other}));
        KWI_BlockView rec;
        uint16_t flags = 0;
        SCOPED_TRACE(::testing::Message() << "F=" << f << " G=" << gset << " T=" << trailing);
        ASSERT_EQ(KWI_FindRecordInList(b.View(), 2u << 16, 1, &rec, &flags), 1);
        EXPECT_EQ(flags, f);
        uint16_t a[9], pb[7];
        // The two outputs treat absent fields differently. In a they keep what the caller had
        // there, which the 0xAAAA fill makes visible; in pb they are set to 0xFFFF, which the zero
        // fill makes visible.
        std::fill(a, a + 9, 0xAAAA);
        std::fill(pb, pb + 7, 0);
        ASSERT_EQ(KWI_FindRecordInList(b.View(), 2u << 16, 0, &rec, &flags), 1);
        ASSERT_EQ(KWI_UnpackLinkRecord(rec, f, a, pb), 1);
        EXPECT_EQ(a[1], l.value >> 16);
        EXPECT_EQ(a[2], 0x4567);
        EXPECT_EQ(a[3], 0x3333);
        EXPECT_EQ(a[4], (f & 4) ? 0xAAAA : 0x4444);
        EXPECT_EQ(a[5], (f & 2) ? 0xAAAA : 0x5555);
        EXPECT_EQ(a[6], (f & 1) ? 0xAAAA : 0x6666);
        EXPECT_EQ(a[7], l.g);
        EXPECT_EQ(a[8], trailing ? 0x7777 : 0xAAAA);
        // Five words are fixed: length, two for value, word3 and g. A set bit in f removes one of
        // the three optional words for the whole list. The extremes are 5 words for f = 7 with
        // nothing else, and 5 + 3 + 3 + 2 + 1 + 1 = 15 for f = 0 with everything.
        int words = 5 + 3 - __builtin_popcount(f) + ((gset & 1) ? 3 : 0) + ((gset & 2) ? 2 : 0) + ((gset & 4) ? 1 : 0) + trailing;
        EXPECT_EQ(a[0] & 0xFFF, words);
        EXPECT_EQ(pb[0], l.g);
        EXPECT_EQ(pb[1], (gset & 1) ? 0x0002 : 0xFFFF);
        EXPECT_EQ(pb[2], (gset & 1) ? 0x0003 : 0xFFFF);
        EXPECT_EQ(pb[3], (gset & 1) ? 7 : 0xFFFF);
        EXPECT_EQ(pb[4], (gset & 2) ? 0x9990 : 0xFFFF);
        EXPECT_EQ(pb[5], (gset & 2) ? 0x9991 : 0xFFFF);
        EXPECT_EQ(pb[6], (gset & 4) ? 0x1111 : 0xFFFF);
        // The same record cut one word short leaves both parts as they were.
        uint16_t a2[9] = {}, b2[7] = {};
        EXPECT_EQ(KWI_UnpackLinkRecord(KWI_BlockView(rec.Base(), 2u * words - 2), f, a2, b2), 0);
        EXPECT_EQ(a2[0], 0);
        EXPECT_EQ(b2[0], 0);
      }
    }
  }
  Block b(KWW_LinkList(0, {}));
  KWI_BlockView rec;
  EXPECT_EQ(KWI_FindRecordInList(b.View(), 0xFFFFu | (3u << 16), 0, &rec, nullptr), 0);
  EXPECT_EQ(KWI_FindRecordInList(b.View(), 3u << 16, 2, &rec, nullptr), 0);  // lengths run off the block
  // A record of length 0 would never advance: every later index would name it again.
  Block zero(KWW_LinkList(0, {KWW_LinkRecord{}, KWW_LinkRecord{}}));
  // Index 1 is found while the lengths are intact, so its failure below comes from the zero length
  // alone. Index 0 needs no step over a record and is still found.
  ASSERT_EQ(KWI_FindRecordInList(zero.View(), 2u << 16, 1, &rec, nullptr), 1);
  zero.bytes[2] = zero.bytes[3] = 0;  // the first record's length word
  EXPECT_EQ(KWI_FindRecordInList(zero.View(), 2u << 16, 0, &rec, nullptr), 1);
  EXPECT_EQ(KWI_FindRecordInList(zero.View(), 2u << 16, 1, &rec, nullptr), 0);
}

TEST(Records, NodeRecordsAndShapeReferences) {
  // The top two bits of the first value are the id type, here 1, 0, 1 and 2. The flags word tells
  // which optional words follow the first one, from the high bit down: node 1 has bits 15, 12 and
  // 6, so 0x0004, 0x0C0C and 0x0606 go to out[1], out[4] and out[8].
  std::vector<KWW_NodeRecord> nodes = {
      {0x60000000u, 0x0040, {0x0101, 0x0606, 0x0707}},
      {0x00000005u, 0x8000 | 0x1000 | 0x0040, {0x0202, 0x0004, 0x0C0C, 0x0606}},
      {0x40000000u, 0x0040, {0x0303, 0x0606}},
      {0x80000000u, 0x8000, {0x0404, 0x000A}},
  };
  Block area(KWW_NodeArea(nodes));
  auto ref = [&](int i) { return area.View().From(8u * i); };
  uint16_t out[10];
  ASSERT_EQ(KWI_UnpackNodeRecord(area.View(), ref(0), out), 1);
  // A missing bit-15 word reads as 0, while the other missing words read as 0xFFFF. Bit 29 on id
  // type 1 adds the last word, 0x0707.
  const uint16_t want0[10] = {0x0101, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0606, 0x0707};
  EXPECT_EQ(std::vector<uint16_t>(out, out + 10), std::vector<uint16_t>(want0, want0 + 10));
  ASSERT_EQ(KWI_UnpackNodeRecord(area.View(), ref(1), out), 1);
  const uint16_t want1[10] = {0x0202, 0x0004, 0xFFFF, 0xFFFF, 0x0C0C, 0xFFFF, 0xFFFF, 0xFFFF, 0x0606, 0xFFFF};
  EXPECT_EQ(std::vector<uint16_t>(out, out + 10), std::vector<uint16_t>(want1, want1 + 10));
  // Id type 1 without bit 29: no word after the bit-6 word.
  ASSERT_EQ(KWI_UnpackNodeRecord(area.View(), ref(2), out), 1);
  EXPECT_EQ(out[9], 0xFFFF);
  // The area is cut but the reference itself is whole, so the failure comes from the node's own
  // words.
  EXPECT_EQ(KWI_UnpackNodeRecord(KWI_BlockView(area.bytes.data(), 40), ref(1), out), 0);

  // Shape references: S = 100, N = 20; start node 1 (bit-15 word 4), end node 3 (type 2).
  uint16_t partB[7] = {0x0800, 0, 100, 20, 0xFFFF, 0xFFFF, 0xFFFF};
  uint8_t id6[6];
  uint16_t w[3];
  // The start node's word 4 moves the start to 100 + 4 and shortens the count to 20 - 4 = 16. The
  // end node's bit-15 word, 10, has no effect because its type is 2.
  ASSERT_EQ(KWI_UnpackLinkShapeRef(area.View(), partB, 0, ref(1), ref(3), id6), 1);
  std::memcpy(w, id6, 6);
  EXPECT_EQ(KWI_GetU32FromWords(w), 104u);
  EXPECT_EQ(w[2], 16);
  // End node of type 0 with bit-15 word 4: N := 3, count (3 - 0) from a type-1 start.
  ASSERT_EQ(KWI_UnpackLinkShapeRef(area.View(), partB, 0, ref(2), ref(1), id6), 1);
  std::memcpy(w, id6, 6);
  EXPECT_EQ(KWI_GetU32FromWords(w), 100u);
  EXPECT_EQ(w[2], 3);
  uint16_t viaExtra[7] = {0x0840, 0, 100, 20, 0xFFFF, 0xFFFF, 0xFFFF};
  // With 0x40 set beside 0x800, the offset is the low half of the extra argument, 5, and not the
  // start node's 4: 100 + 5 = 105.
  ASSERT_EQ(KWI_UnpackLinkShapeRef(area.View(), viaExtra, 0x10005, ref(1), ref(3), id6), 1);
  std::memcpy(w, id6, 6);
  EXPECT_EQ(KWI_GetU32FromWords(w), 105u);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(KWI_UnpackLinkShapeRef(area.View(), partB, 0, ref(3), ref(1), id6), 0);  // start type 2
  EXPECT_EQ(KWI_UnpackLinkShapeRef(area.View(), partB, 0, ref(1), ref(2), id6), 0);  // end type 1
  uint16_t noShape[7] = {0x0000, 0, 100, 20, 0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_EQ(KWI_UnpackLinkShapeRef(area.View(), noShape, 0, ref(1), ref(3), id6), 0);
}

namespace {
Block HeaderWithAttr(uint16_t attr) {
  KWW_ParcelBlock pb;
  pb.attribute = attr;
  return Block(KWW_ParcelBlockBytes(pb));
}
}  // namespace

TEST(Records, PointsAlongShapeLists) {
  // The attribute selects how coordinates are read: 0x4000 the 13-bit range, 0x8000 the extended
  // one. 0x3FFF has neither bit and is refused.
  Block h13 = HeaderWithAttr(0x4000), hExt = HeaderWithAttr(0x8000), hLow = HeaderWithAttr(0x3FFF);
  // Record 0: (10, 10), no deltas, to (0, 0). Record 1: (0, 0) with deltas (3, 0) (0, 4), to (3, 8).
  Block list(KWW_ShapeList({{10, 10, {}}, {0, 0, {{3, 0}, {0, 4}}}, {3, 8, {}}, {4000, 100, {}}}));
  uint32_t p;
  // f runs from 0 at the record's start to 255 at its end, which is the start of the next record.
  // The last record, 3, has no next one and fails even for f = 0. For {1, 25} the target is about
  // 4 of 41, inside the first segment's 9, so x is about 3 x 4/9, stored as 1.
  struct {
    uint32_t i, f;
    int ok;
    uint32_t point;
  } cases[] = {
      {0, 0, 1, P(10, 10)},  {0, 255, 1, P(0, 0)},  {0, 128, 1, P(5, 5)}, {0, 64, 1, P(8, 8)},
      // Squared lengths 9, 16 and 16 (total 41): f = 128 gives T = 21, which passes the first
      // segment (9) and lands 12/16 into the second: r = 191, at (3, 3).
      {1, 128, 1, P(3, 3)},  {1, 25, 1, P(1, 0)},   {1, 255, 1, P(3, 8)}, {2, 0, 1, P(3, 8)},
      {3, 0, 0, 0},          {600, 0, 0, 0},
  };
  for (auto& c : cases) {
    p = 0xDEAD;
    EXPECT_EQ(KWI_GetLinkPointOfList(h13.View(), list.View(), c.i, c.f, &p), c.ok) << c.i << " " << c.f;
    if (c.ok) {
      EXPECT_EQ(p, c.point) << c.i << " " << c.f;
    }
  }
  EXPECT_EQ(KWI_GetLinkPointOfList(hLow.View(), list.View(), 0, 0, &p), 0);
  // The extended range: extension 2 gives 2 x 4096 + 5; extension 4 is invalid there.
  Block ext(KWW_ShapeList({{(2 << 13) | 5, 100, {}}, {(3 << 13) | 5, 100, {}}, {(4 << 13) | 5, 100, {}}}));
  ASSERT_EQ(KWI_GetLinkPointOfList(hExt.View(), ext.View(), 0, 128, &p), 1);
  EXPECT_EQ(p, P(2048 + 8192 + 5, 100));
  // Record 1 is valid itself, but it ends at record 2, whose extension is 4, so it is refused even
  // at f = 0.
  EXPECT_EQ(KWI_GetLinkPointOfList(hExt.View(), ext.View(), 1, 0, &p), 0);
  // In the 13-bit range the extension bits are ignored: both ends read as (5, 100).
  ASSERT_EQ(KWI_GetLinkPointOfList(h13.View(), ext.View(), 0, 128, &p), 1);
  EXPECT_EQ(p, P(5, 100));
  // A second list follows the first: its start comes from header word 3.
  Block two(KWW_ShapeList({{1, 1, {}}, {2, 2, {}}}, KWW_ShapeList({{7, 7, {}}, {8, 8, {}}})));
  int32_t count;
  KWI_BlockView second;
  ASSERT_EQ(KWI_GetRecordList(two.View(), &count, &second), 1);
  EXPECT_EQ(count, 2);
  // f = 255 asks for the end point, so (8, 8) shows that both points came from the second list.
  ASSERT_EQ(KWI_GetLinkPointOfList(h13.View(), second, 0, 255, &p), 1);
  EXPECT_EQ(p, P(8, 8));
  // A count larger than the list leaves the block: refused.
  EXPECT_EQ(KWI_GetLinkPointOfList(h13.View(), KWI_BlockView(list.bytes.data(), 20), 1, 128, &p), 0);
}

TEST(Records, PlaneGeometry) {
  // Directions divide a full turn into 65536 steps: 0 points along +x and 0x4000, a quarter turn,
  // along +y. Two equal points have no direction and give 0xC000.
  uint16_t d = 1;
  KWI_PointDirection(P(5, 5), P(5, 5), &d);
  EXPECT_EQ(d, 0xC000);
  KWI_PointDirection(P(5, 5), P(5, 9), &d);
  EXPECT_EQ(d, 0x4000);
  KWI_PointDirection(P(0, 0), P(10, 0), &d);
  EXPECT_EQ(d, 0);
  // The result is 0 when the foot of q falls on the segment, 1 when it lies before a and 2 when it
  // lies past b. A foot exactly on b counts as on the segment, and a segment of zero length gives
  // 1.
  struct {
    uint32_t a, b, q;
    int side;
  } sides[] = {{P(0, 0), P(10, 0), P(5, 3), 0},  {P(0, 0), P(10, 0), P(-1, 0), 1}, {P(0, 0), P(10, 0), P(11, 0), 2},
               {P(10, 0), P(0, 0), P(-1, 0), 2}, {P(10, 0), P(0, 0), P(12, 0), 1}, {P(0, 0), P(0, 10), P(0, 11), 2},
               {P(0, 10), P(0, 0), P(0, 11), 1}, {P(0, 0), P(0, 0), P(0, 0), 1},   {P(0, 0), P(10, 0), P(10, 5), 0}};
  for (auto& s : sides) EXPECT_EQ(KWI_SegmentSide(s.a, s.b, s.q), s.side);
  // Oblique segments: the foot within one unit of a double-precision projection (the fixed-point
  // arc tangent is good to about a thousandth of a radian, so the check holds near the segment start).
  const int pts[][6] = {{0, 0, 1000, 500, 300, 400}, {100, 900, 800, 100, 600, 700}, {0, 0, 300, 299, 150, 160}};
  for (auto& t : pts) {
    uint32_t a = P(t[0], t[1]), b = P(t[2], t[3]), pp = P(t[4], t[5]);
    uint16_t dir;
    KWI_PointDirection(a, b, &dir);
    uint32_t foot;
    int32_t dist;
    // dir has to be the direction from a to b, so it is computed from the same two points. 0 means
    // the foot lies between them.
    EXPECT_EQ(KWI_ClosestPointOnSegment(pp, a, b, dir, &foot, &dist), 0);
    double dx = t[2] - t[0], dy = t[3] - t[1];
    // u is the foot's share of the way from a to b. In the first row it is (300 x 1000 + 400 x
    // 500) / 1250000 = 0.4, giving the foot (400, 200) and a distance of about 223.6.
    double u = ((t[4] - t[0]) * dx + (t[5] - t[1]) * dy) / (dx * dx + dy * dy);
    double fx = t[0] + u * dx, fy = t[1] + u * dy;
    EXPECT_NEAR(KWI_XOf(foot), fx, 1.0 + 1e-9);
    EXPECT_NEAR(KWI_YOf(foot), fy, 1.0 + 1e-9);
    EXPECT_NEAR(dist, std::hypot(t[4] - fx, t[5] - fy), 1.0 + 1e-9);
  }
  uint32_t foot;
  int32_t dist;
  EXPECT_EQ(KWI_ClosestPointOnSegment(P(5, 7), P(0, 0), P(10, 0), 0, &foot, &dist), 0);
  EXPECT_EQ(foot, P(5, 0));
  EXPECT_EQ(dist, 7);
  // x = 13 lies past the end of the segment, so the result is positive and the foot is held at the
  // end point.
  EXPECT_GT(KWI_ClosestPointOnSegment(P(13, 4), P(0, 0), P(10, 0), 0, &foot, &dist), 0);
  EXPECT_EQ(foot, P(10, 0));
}
