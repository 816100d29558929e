// The item maker base over word-built extension records: the decoded link entry, the keys, the name
// list, the direction test, the connection check's own paths, and records whose lists leave them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guidance/gud_item_maker.h"
#include "guidance/tests/support/ext_record_builder.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "mapdata/kwi_parcelserver.h"
#include "routeplan/tests/parcel_fixture.h"

namespace {

std::u16string Text(const char16_t* s) { return std::u16string(s); }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kA = "\x82\xa0";  // "あ" in Shift-JIS

TEST(ItemMakerBase, DecodeEntryLaysSectionsOutByFlagOrder) {
  struct Row {
    const char* name;
    std::initializer_list<ExtRecordBuilder::Section> sections;
    int32_t signList;
  };
  const Row rows[] = {
      {"none", {}, -1},
      {"road names only", {{0x800, 7, 2}}, -1},
      {"lanes and landmarks", {{0x80, 30, 4}, {0x20, 50, 9}}, -1},
      {"all eight and the sign list", {{0x10, 8, 8}, {0x20, 7, 7}, {0x40, 6, 6}, {0x80, 5, 5}, {0x100, 4, 4},
                                       {0x200, 3, 3}, {0x400, 2, 2}, {0x800, 1, 1}}, 99},
      {"sign list without sections", {}, 12},
  };
  for (const Row& row : rows) {
    ExtRecordBuilder b;
    uint32_t at = b.AddEntry(row.sections, row.signList);
    GUD_GP_LinkExtEntry e = b.Decode(at);
    auto pair = [&](uint16_t flag) -> std::pair<uint16_t, uint16_t> {
      for (const auto& s : row.sections)
        if (s.flag == flag) return {s.offset, s.count};
      return {0xFFFF, 0};
    };
    SCOPED_TRACE(row.name);
    EXPECT_EQ(e.w0, 0x0101);
    EXPECT_EQ(e.w3, 0x0303);
    EXPECT_EQ(std::make_pair(e.roadNameOffset, e.roadNameCount), pair(0x800));
    EXPECT_EQ(std::make_pair(e.section0x400Offset, e.section0x400Count), pair(0x400));
    EXPECT_EQ(std::make_pair(e.facilityOffset, e.facilityCount), pair(0x200));
    EXPECT_EQ(std::make_pair(e.illustOffset, e.illustCount), pair(0x100));
    EXPECT_EQ(std::make_pair(e.laneOffset, e.laneCount), pair(0x80));
    EXPECT_EQ(std::make_pair(e.pointOffsetOffset, e.pointOffsetCount), pair(0x40));
    EXPECT_EQ(std::make_pair(e.landmarkOffset, e.landmarkCount), pair(0x20));
    EXPECT_EQ(std::make_pair(e.section0x10Offset, e.section0x10Count), pair(0x10));
    EXPECT_EQ(e.signListOffset, row.signList < 0 ? 0xFFFF : row.signList);
  }
}

TEST(ItemMakerBase, MatchRecordComparesBothKeysHighWordFirst) {
  ExtRecordBuilder b(0x12345678u, 0x9ABCDEF0u);
  GUD_GP_ItemMaker m;
  EXPECT_EQ(b.words[1], 0x1234);
  EXPECT_EQ(b.words[3], 0x9ABC);  // the second key's high word at bytes 6-7
  EXPECT_EQ(b.words[4], 0xDEF0);
  EXPECT_EQ(m.MatchRecord(b.View(), 0x12345678u, 0x9ABCDEF0u), 0);
  EXPECT_EQ(m.MatchRecord(b.View(), 0x12345678u, 0xDEF09ABCu), -1);
  EXPECT_EQ(m.MatchRecord(b.View(), 0x56781234u, 0x9ABCDEF0u), -1);
  EXPECT_EQ(m.MatchRecord(KWI_BlockView(), 0, 0), -1);
  EXPECT_EQ(m.MatchRecord(KWI_BlockView(b.words.data(), 6), 0x12345678u, 0x9ABCDEF0u), -1);
}

TEST(ItemMakerBase, ReadNameCutsConvertsAndCopiesTheTrailer) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<uint16_t> trailer;
    uint8_t a, b;
    std::u16string expected;
    GUD_NameTrailer out;
  };
  const Row rows[] = {
      // 20 two-byte characters: the 35-byte cut leaves 17 and a lead byte, which is dropped.
      {"twenty characters", Repeat(kA, 20), {}, 0, 0, std::u16string(17, u'あ'), {{1, 2, 3, 0}}},
      {"empty", "", {}, 0, 0, u"", {{1, 2, 3, 0}}},
      {"ascii pairs", "N1", {}, 0, 0, u"N1", {{1, 2, 3, 0}}},
      {"trailer after skip fields", "\x93\x8c\x8b\x9e", {0x1234, 5, 6, 7}, 2, 1, u"東京", {{0x1234, 5, 6, 7}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExtRecordBuilder b;
    uint16_t index = b.AddName(row.text, row.trailer, row.a, row.b);
    GUD_GP_ItemMaker m;
    char16_t name[GUD_NAME_CHARS];
    std::memset(name, 0x55, sizeof name);
    GUD_NameTrailer trailer = {{1, 2, 3, 4}};
    m.ReadName(b.View(), index, name, &trailer);
    EXPECT_EQ(Text(name), row.expected);
    EXPECT_EQ(0, std::memcmp(trailer.w, row.out.w, sizeof trailer.w));
  }
}

TEST(ItemMakerBase, IsForDirectionTruthTable) {
  GUD_GP_ItemMaker m;
  const int expected[3][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
  for (uint32_t d = 0; d < 3; ++d)
    for (uint32_t code = 0; code < 4; ++code)
      EXPECT_EQ(m.IsForDirection(d, code), expected[d][code]) << "direction " << d << " code " << code;
  EXPECT_EQ(m.IsForDirection(0, 0x4000 >> 14), 1);
}

int g_walks = 0;
int FailingWalk(uint32_t, int16_t, GUD_RouteLinkContext*) {
  ++g_walks;
  return 0;
}

TEST(ItemMakerBase, CheckConnectionOwnPaths) {
  GUD_LinkRecord guide{}, next{};
  GUD_GP_ItemMaker m;
  const uint16_t refs[6] = {kPlainRef[0], kPlainRef[1], kPlainRef[2], 0x1000, 0x0200, 0x0000};
  // No references, and references with side code 0 in this parcel, pass without a link list.
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(), 0, 6), 1);
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(refs, 6), 1, 7), 1);
  // A reference into the neighbouring parcel needs the link walk: none, or a failing one, is 0.
  const GUD_RouteLinkWalk installed = GUD_GetRouteLinkWalk();
  GUD_SetRouteLinkWalk(nullptr);
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(refs, 12), 2, 6), 0);
  GUD_SetRouteLinkWalk(&FailingWalk);
  g_walks = 0;
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(refs, 12), 2, 6), 0);
  EXPECT_EQ(g_walks, 1);
  GUD_SetRouteLinkWalk(installed);
  // A side code asks for the parcel's link list: without map data the check fails.
  const uint16_t sided[3] = {0x0000, 0x0201, 0x4000};
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(sided, 6), 1, 6), 0);
  // That read made a parcel server without map data: gone again, so that later tests of the
  // process start their own.
  KWI_ParcelServer::Destroy();
  // References that leave their view: 0 and one report.
  ErrorCapture errors;
  EXPECT_EQ(m.CheckConnection(0, guide, next, KWI_BlockView(refs, 8), 2, 6), 0);
  EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RECORD_OUTSIDE});
}

// The walk the program checks connections with is route planning's crossing of parcel edges, there
// from the start: on a 3 x 3 grid whose east parcel is divided 2 x 2, a reference's side code
// (bits 25-27) carries the context into the parcel or sub-parcel across that edge.
class ItemMakerWalkTest : public ParcelFixture {};

TEST_F(ItemMakerWalkTest, TheInstalledWalkCrossesIntoTheNeighbourParcel) {
  ASSERT_TRUE(Load(PF_CrossGrid()));
  const GUD_RouteLinkWalk walk = GUD_GetRouteLinkWalk();
  ASSERT_NE(walk, nullptr);
  struct Row {
    const char* what;
    uint32_t side;
    int16_t x, y;
    uint16_t selector;
    int column, row;  // expected parcel
    int16_t ex, ey;
    uint16_t eSelector;
    int answer;
  } rows[] = {
      {"north edge", 0, 100, 4096, 0, 1, 2, 100, 0, 0, 1},
      {"east edge into the divided parcel's upper sub-parcel", 2, 4096, 3000, 0, 2, 1, 0, 3000, 0x4010, 1},
      {"inner edge of a divided parcel", 2, 2047, 300, 0x4000, 1, 1, 2048, 300, 0x4001, 1},
      {"south-west corner", 5, 0, 0, 0, 0, 0, 4095, 4095, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GUD_RouteLinkContext c;
    c.parcel = Code(1, 1);
    c.position = KWI_PackXY(row.x, row.y);
    c.linkWord = row.selector;
    const uint32_t value = 0x10000000u | (row.side << 25) | (3u << 9);
    ASSERT_EQ(walk(value, 0, &c), row.answer);
    EXPECT_EQ(c.parcel.latWord, Code(row.column, row.row).latWord);
    EXPECT_EQ(c.parcel.lonWord, Code(row.column, row.row).lonWord);
    EXPECT_EQ(c.position, KWI_PackXY(row.ex, row.ey));
    EXPECT_EQ(c.linkWord, row.eSelector);
  }
  // Off the data set's edge there is no parcel: the walk fails and the context stays.
  GUD_RouteLinkContext c;
  c.parcel = Code(1, 2);
  c.position = KWI_PackXY(100, 4096);
  EXPECT_EQ(walk(0x10000000u, 0, &c), 0);
  EXPECT_EQ(c.parcel.latWord, Code(1, 2).latWord);
  EXPECT_EQ(c.position, KWI_PackXY(100, 4096));
}

// A link list: word 0 the index table's offset, the table's 4-byte entries (word offset and record
// count) from its third, each link block a flags word (7: no optional words) and link records.
struct LinkList {
  explicit LinkList(const std::vector<std::vector<uint16_t>>& subLists) {
    words = {0};
    words[0] = static_cast<uint16_t>(words.size());
    size_t table = words.size();
    words.resize(table + 2 * (subLists.size() + 2), 0);
    for (size_t i = 0; i < subLists.size(); ++i) {
      words[table + 2 * (i + 2)] = static_cast<uint16_t>(words.size());
      words[table + 2 * (i + 2) + 1] = 1;
      words.push_back(7);
      words.insert(words.end(), subLists[i].begin(), subLists[i].end());
    }
  }
  KWI_BlockView View() const { return KWI_BlockView(words.data(), words.size() * 2); }
  std::vector<uint16_t> words;
};

// A link record of `step` words (eight at least) with link ids from `base`: length, head length,
// point count 2, no extra words, the attribute word with its id bit, the first id and its span.
std::vector<uint16_t> LinkRecordWords(uint16_t step, uint16_t base) {
  std::vector<uint16_t> w = {step, 8, 2, 0, 0x0800, 0, base, 1};
  w.resize(step < 8 ? 8 : step, 0);
  return w;
}

std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ItemMakerBase, FindListedLinkWalksTheSubListByRecordLengths) {
  const std::vector<uint16_t> first = Concat({LinkRecordWords(8, 10), LinkRecordWords(9, 20), LinkRecordWords(8, 30)});
  struct Row {
    const char* name;
    std::vector<std::vector<uint16_t>> subLists;
    uint32_t value;  // link number in bits 9-20, sub-list index in bits 21-24
    int32_t answer;
    uint16_t base;
    bool reported;
  };
  const Row rows[] = {
      {"third record of the first list", {first}, 2u << 9, 1, 30, false},
      {"first record of the second list", {first, LinkRecordWords(7, 77)}, (1u << 21) | (0u << 9), 1, 77, false},
      {"a step of 0", {Concat({LinkRecordWords(8, 10), {0, 8, 2, 0, 0x800, 0, 20, 1}, LinkRecordWords(8, 30)})},
       2u << 9, 0, 0, true},
      {"a step past the list", {Concat({LinkRecordWords(8, 10), {0x0FFF, 8, 2, 0, 0x800, 0, 20, 1}})}, 1u << 9, 0, 0,
       true},
      {"a record without link ids", {Concat({LinkRecordWords(8, 10), {8, 8, 2, 0, 0, 0, 20, 1}})}, 1u << 9, 0, 0,
       false},
      {"fewer records than the number", {first}, 3u << 9, 0, 0, true},
      {"a sub-list index without a list", {first}, (9u << 21), 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkList list(row.subLists);
    ErrorCapture errors;
    KWI_BlockView record;
    uint32_t base = 0;
    ASSERT_EQ(GUD_FindListedLink(list.View(), row.value, &record, &base), row.answer);
    if (row.answer == 1) {
      EXPECT_EQ(base, row.base);
      uint16_t id = 0;
      ASSERT_TRUE(record.Word(6, &id));
      EXPECT_EQ(id, row.base);
    }
    EXPECT_EQ(!errors.Codes().empty(), row.reported);
  }
}

TEST(ItemMakerBase, DataOutsideTheRecordGiveNoItemAndOneReport) {
  struct Row {
    const char* name;
    void (*damage)(ExtRecordBuilder&, uint32_t* entryAt, uint16_t* nameIndex);
  };
  const Row rows[] = {
      {"entry past the end", [](ExtRecordBuilder& b, uint32_t* at, uint16_t*) { *at = b.words.size() - 2; }},
      {"name base past the end", [](ExtRecordBuilder& b, uint32_t*, uint16_t*) { b.PutD(GUD_EXT_NAME_BASE, 0x7FFF0); }},
      {"name longer than the record", [](ExtRecordBuilder& b, uint32_t*, uint16_t* index) {
         *index = b.AddName("");
         b.words.back() = 0x30;  // n = 48 characters
         b.words[ExtRecordBuilder::kNameBase + *index] = 0x30;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExtRecordBuilder b;
    uint16_t index = b.AddName("AB", {9, 9, 9, 9});
    uint32_t at = b.AddEntry({{0x800, 1, 1}}, 3);
    row.damage(b, &at, &index);
    ErrorCapture errors;
    GUD_GP_ItemMaker m;
    GUD_GP_LinkExtEntry e;
    m.DecodeEntry(b.View(), static_cast<uint16_t>(at), &e);
    char16_t name[GUD_NAME_CHARS];
    GUD_NameTrailer trailer = {{1, 1, 1, 1}};
    m.ReadName(b.View(), index, name, &trailer);
    ASSERT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RECORD_OUTSIDE});
    if (at + 4 > b.words.size()) {
      EXPECT_EQ(e.roadNameOffset, 0xFFFF);
      EXPECT_EQ(e.signListOffset, 0xFFFF);
    } else {
      EXPECT_EQ(name[0], 0);
      EXPECT_EQ(trailer.w[3], 0);
    }
  }
}

}  // namespace
