// The junction illustration and direction signboard items over word-built extension records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_item_pictures.h"
#include "guidance/tests/support/ext_record_builder.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

// Builds illustration and signboard lists in an extension record and checks what the makers select
// for a guide link and the link after it. Both kinds of list are narrowed in two steps: the entry
// must fit the guide link's direction, then one of its groups or patterns must lead to the next
// link by layer, direction code and reference. Helper functions pack the words, so a row can state
// just what differs. The signboard fixture also links its lists through a header, which has to be
// written after the lists it points to.
constexpr uint32_t kGuide = 40;

// Guide link travelled in direction 0, next link in direction 1 on layer 0.
struct Ring {
  Ring() : records(512) { records[kGuide + 1].item.head.direction = 1; }
  std::vector<GUD_LinkRecord> records;  // value-initialised: all zero
};

// One group: its data kind, layer, next-link direction code and items (the words after the first two).
struct Group {
  // Goes into the group word unshifted: 0x800 marks file data and 0x1000 a picture number, while
  // 0x1800 is refused.
  uint16_t dataKind;
  std::vector<std::vector<uint16_t>> items;
  uint16_t layer = 0;
  // Code 2 fits direction 1, that of the next link in Ring; code 1 makes the group miss the route.
  uint16_t nextCode = 2;
};

std::vector<uint16_t> IllustEntry(uint16_t entryKind, uint16_t distanceWord, const std::vector<Group>& groups,
                                  uint16_t flags = 0, const std::vector<uint16_t>& trailer = {}) {
  // 0x4000 is direction code 1, which fits the guide link's direction 0. Three head words are
  // followed by the groups and then the trailer.
  std::vector<uint16_t> w = {static_cast<uint16_t>(0x4000 | entryKind | flags), distanceWord,
                             static_cast<uint16_t>(groups.size())};
  for (const Group& g : groups) {
    // A group with one file item, layer 0 and next code 2 gives 1 | 0x800 | 0x20 = 0x821. The item
    // count must match the items pushed below, or the references would be looked for in the wrong
    // place.
    w.push_back(static_cast<uint16_t>(g.items.size() | g.dataKind | (g.layer << 6) | (g.nextCode << 4)));
    w.push_back(0);
    w.push_back(1 << 8);  // one reference
    for (const auto& item : g.items) {
      // Two words stand ahead of the item's own words, so a file item takes five words in all and
      // a picture number three.
      w.push_back(0x1111);
      w.push_back(0x2222);
      w.insert(w.end(), item.begin(), item.end());
    }
    w.insert(w.end(), kPlainRef, kPlainRef + 3);
    // Flag 0x100 changes the layout twice: references grow from three words to five, and the
    // callers that set it append four trailer words to the entry.
    if (flags & 0x100) w.insert(w.end(), {0, 0});  // five-word references
  }
  w.insert(w.end(), trailer.begin(), trailer.end());
  return w;
}

const std::vector<uint16_t> kFileA = {0x0001, 0x0200, 7};
const std::vector<uint16_t> kFileB = {0x0003, 0x0400, 9};

// Selection is all or nothing. One or two pictures of different entry kinds and the same data kind
// are accepted in list order; a third picture, a repeated kind or a change of data kind gives 0
// and a count of 0, although the first picture was good.
TEST(IllustItem, FindIllustCollectsTheRoutesPictures) {
  struct Row {
    const char* name;
    std::vector<std::vector<uint16_t>> entries;
    int32_t answer;
    uint16_t count;
    std::vector<uint16_t> entryKinds;
    uint16_t distance;
  };
  // Unit 1 with count 1 gives a distance of 10. Unit 3 with count 0 gives 0, which is still a
  // valid picture.
  const uint16_t d10 = (1 << 14) | (1 << 7), d0 = 3 << 14;
  const Row rows[] = {
      {"two file pictures of kinds 0x1400 and 0x1000",
       {IllustEntry(0x1400, d10, {{0x800, {kFileA}}}), IllustEntry(0x1000, d10, {{0x800, {kFileB}}})},
       1, 2, {0x1400, 0x1000}, 10},
      {"unit 3, count 0", {IllustEntry(0x2400, d0, {{0x800, {kFileA}}})}, 1, 1, {0x2400}, 0},
      {"a third picture",
       {IllustEntry(0x1400, d10, {{0x800, {kFileA}}}), IllustEntry(0x1000, d10, {{0x800, {kFileB}}}),
        IllustEntry(0x2000, d10, {{0x800, {kFileA}}})},
       0, 0, {}, 0},
      {"a second picture of the same kind",
       {IllustEntry(0x1000, d10, {{0x800, {kFileA}}}), IllustEntry(0x1000, d10, {{0x800, {kFileB}}})}, 0, 0, {}, 0},
      {"a picture number after file data",
       {IllustEntry(0x1000, d10, {{0x800, {kFileA}}}), IllustEntry(0x1400, d10, {{0x1000, {{42}}}})}, 0, 0, {}, 0},
      {"an invalid data kind", {IllustEntry(0x1000, d10, {{0x1800, {{1}}}})}, 0, 0, {}, 0},
      {"a group on another layer", {IllustEntry(0x1000, d10, {{0x800, {kFileA}, 1}})}, 0, 0, {}, 0},
      {"a group for the other next direction", {IllustEntry(0x1000, d10, {{0x800, {kFileA}, 0, 1}})}, 0, 0, {}, 0},
      {"five-word references", {IllustEntry(0x1000, d10, {{0x800, {kFileA}}}, 0x100, {1, 2, 3, 4})}, 1, 1, {0x1000},
       10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExtRecordBuilder b;
    // Taken before the entries are added, so it points at the first of them.
    uint16_t list = b.ItemOffset();
    for (const auto& e : row.entries) b.Add(e);
    GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x100, list, static_cast<uint16_t>(row.entries.size())}}));
    Ring ring;
    GUD_GP_IllustItem maker;
    GUD_IllustResult result;
    ASSERT_EQ(maker.FindIllust(b.View(), e, ring.records.data(), kGuide, &result), row.answer);
    EXPECT_EQ(result.count, row.count);
    for (size_t i = 0; i < row.entryKinds.size(); ++i) EXPECT_EQ(result.entryKind[i], row.entryKinds[i]);
    EXPECT_EQ(result.distance, row.distance);
  }
}

TEST(IllustItem, TrailerAndPictureNumbers) {
  ExtRecordBuilder b;
  uint16_t list = b.ItemOffset();
  // 1 << 7 is unit 0 with count 1. The trailer lies behind the five-word reference, so reading
  // 0xA1 first shows that the longer reference was stepped over in full.
  b.Add(IllustEntry(0x1000, 1 << 7, {{0x1000, {{42}}}}, 0x100, {0xA1, 0xA2, 0xA3, 0xA4}));
  GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x100, list, 1}}));
  Ring ring;
  GUD_GP_IllustItem maker;
  GUD_IllustResult result;
  ASSERT_EQ(maker.FindIllust(b.View(), e, ring.records.data(), kGuide, &result), 1);
  uint16_t trailer[4];
  std::memcpy(trailer, result.trailer, 8);
  EXPECT_EQ(trailer[0], 0xA1);
  EXPECT_EQ(trailer[3], 0xA4);
  uint8_t part[GUD_ILLUST_PART_SIZE] = {};
  ASSERT_EQ(maker.SetIllust(part, result), 1);
  uint16_t type, number;
  // The part is a plain byte buffer with fields at named offsets, so the values are copied out
  // instead of read through a cast pointer.
  std::memcpy(&type, part + GUD_IP_TYPE, 2);
  std::memcpy(&number, part + GUD_IP_SLOT0, 2);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(number, 42);
  // Without a loaded map header the file pictures get no slots.
  GUD_IllustResult file = {};
  file.entryKind[0] = GUD_ILLUST_HIGHWAY;
  file.dataKind[0] = GUD_ILLUST_FILE_DATA;
  file.count = 1;
  GUD_PictureSlot slots[2] = {};
  EXPECT_EQ(maker.SetHighwayIllust(slots, file), 0);
  // The text put in beforehand shows that a failing call leaves the caller's path alone.
  char16_t path[GUD_PATH_CHARS] = u"kept";
  EXPECT_EQ(maker.MakeIllustPath(path), 0);
  EXPECT_EQ(std::u16string(path), u"kept");
}

// ---- Signboards ----

struct Pattern {
  uint16_t layer;
  // Bits 10-11 of the pattern word, with the layer above them from bit 12. Code 2 on layer 0
  // follows the route.
  uint16_t code;
};

// A signboard entry: type, direction code, name offsets, exit patterns with one plain reference each.
std::vector<uint16_t> SignEntry(int8_t type, uint16_t dirCode, const std::vector<uint16_t>& names,
                                const std::vector<Pattern>& patterns, uint16_t length = 0) {
  // Type in the low byte, pattern count from bit 8, name count from bit 11, direction code from
  // bit 14. Going through uint8_t keeps a negative type's sign bits out of the counts.
  std::vector<uint16_t> w = {
      static_cast<uint16_t>(static_cast<uint8_t>(type) | (patterns.size() << 8) | (names.size() << 11) |
                            (dirCode << 14)),
      0};
  w.insert(w.end(), names.begin(), names.end());
  for (const Pattern& p : patterns) {
    w.push_back(static_cast<uint16_t>((p.layer << 12) | (p.code << 10)));
    // The reference count sits in the low byte here, not in the high byte as in an illustration
    // group.
    w.push_back(1);
    w.insert(w.end(), kPlainRef, kPlainRef + 3);
  }
  // The length covers the whole entry in words: one name and one pattern make 2 + 1 + 5 = 8. A
  // non-zero argument replaces it, so that a test can announce a false length.
  w[1] = length != 0 ? length : static_cast<uint16_t>(w.size());
  return w;
}

// Holds the record, the panel name offsets, the ring and the maker for one signboard test.
// Construction adds the names, so their offsets are ready when a test packs its entries; Build
// then adds the lists and the header.
struct SignRecordFixture {
  // Panel names of 3, 11 and 2 characters at the signboard base.
  SignRecordFixture() {
    names.push_back(AddPanel("\x93\x8c\x8b\x9e\x93\x73", 3));                 // 東京都
    names.push_back(AddPanel(std::string(22, 'A'), 11));                       // too long
    names.push_back(AddPanel("\x91\xe5\x8d\xe3", 2));                          // 大阪
  }
  uint16_t AddPanel(const std::string& sjis, uint16_t length) {
    uint16_t at = b.SignOffset();
    // The length counts two-byte units, not bytes: six bytes of Shift-JIS go in as 3.
    b.Add({length});
    b.Add(ExtRecordBuilder::Swapped(sjis));
    return at;
  }
  // Lists: the signboard entries, then the header; answers the decoded entry.
  GUD_GP_LinkExtEntry Build(const std::vector<std::vector<uint16_t>>& entries,
                            const std::vector<std::vector<uint16_t>>& pictures = {}) {
    // List offsets in the header count from the item base, while the header itself and the panel
    // names count from the signboard base. The two offset calls are not interchangeable.
    uint16_t signs = b.ItemOffset();
    for (const auto& e : entries) b.Add(e);
    uint16_t refs = b.ItemOffset();
    for (const auto& p : pictures) b.Add(p);
    uint16_t header = b.SignOffset();
    // 0xFFFF in the second word stands for no picture list.
    b.Add({0, pictures.empty() ? uint16_t(0xFFFF) : refs, static_cast<uint16_t>(pictures.size()), signs,
           static_cast<uint16_t>(entries.size())});
    return b.Decode(b.AddEntry({}, header));
  }
  ExtRecordBuilder b;
  std::vector<uint16_t> names;
  Ring ring;
  GUD_GP_SignItem maker;
};

TEST(SignItem, PanelsAndTheRoutePanel) {
  SignRecordFixture f;
  // Passed over: type 0, type 8, four panels, the other direction; then the board.
  GUD_GP_LinkExtEntry e = f.Build({SignEntry(0, 1, {f.names[0]}, {{0, 2}}), SignEntry(8, 1, {f.names[0]}, {{0, 2}}),
                                   SignEntry(3, 1, {f.names[0], f.names[0], f.names[0], f.names[0]}, {{0, 2}}),
                                   SignEntry(3, 2, {f.names[0]}, {{0, 2}}),
                                   SignEntry(5, 3, {f.names[0], f.names[1], f.names[2]}, {{1, 2}, {0, 2}, {0, 1}})});
  GUD_SignRecord signs;
  std::memset(&signs, 0x55, sizeof signs);
  signs.routePanel = 0;
  EXPECT_EQ(f.maker.MakeSignItem(f.b.View(), e, f.ring.records.data(), kGuide, 0, &signs), 0u);
  EXPECT_EQ(signs.panelCount, 3);
  EXPECT_EQ(signs.type, 5);
  // Panels are numbered from 1. The first pattern is on layer 1 and the third has the code for
  // direction 0, so the second one matches and gives 2.
  EXPECT_EQ(signs.routePanel, 2);
  EXPECT_EQ(signs.panels[0].length, 3);
  EXPECT_EQ(std::u16string(signs.panels[0].name), u"東京都");
  // The dropped name keeps its place and panelCount stays 3; otherwise the route panel number
  // would no longer fit the panels after it.
  EXPECT_EQ(signs.panels[1].length, 0);  // eleven characters: dropped
  EXPECT_EQ(signs.panels[1].name[0], 0);
  EXPECT_EQ(std::u16string(signs.panels[2].name), u"大阪");
}

TEST(SignItem, RouteSearchFailuresClearTheBoard) {
  struct Row {
    const char* name;
    std::vector<Pattern> patterns;
    uint32_t error;
  };
  // Exactly one pattern must follow the route. Code 3 fits both directions, so {0, 3} matches
  // beside {0, 2}; in the last row {2, 2} fails by its layer and {0, 1} by its direction.
  const Row rows[] = {
      {"two patterns follow the route", {{0, 2}, {0, 3}}, GUD_ERR_SIGN_TWO_ROUTES},
      {"no pattern", {}, GUD_ERR_SIGN_NO_PATTERNS},
      {"no pattern follows the route", {{2, 2}, {0, 1}}, GUD_ERR_SIGN_NO_ROUTE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SignRecordFixture f;
    GUD_GP_LinkExtEntry e = f.Build({SignEntry(1, 1, {f.names[0]}, row.patterns)});
    GUD_SignRecord signs;
    std::memset(&signs, 0x55, sizeof signs);
    EXPECT_EQ(f.maker.MakeSignItem(f.b.View(), e, f.ring.records.data(), kGuide, 0, &signs), row.error);
    GUD_SignRecord zero = {};
    // Comparing bytes shows that the whole board was cleared, with nothing left of the 0x55 fill.
    EXPECT_EQ(0, std::memcmp(&signs, &zero, sizeof signs));
  }
}

TEST(SignItem, ListEndsAndPictureReferences) {
  SignRecordFixture f;
  // A zero entry length ends the list before the valid board.
  std::vector<uint16_t> stop = SignEntry(0, 1, {f.names[0]}, {{0, 2}});
  // An entry of type 0 with a proper length is passed over, so it is the length 0 that keeps the
  // next board from being reached.
  stop[1] = 0;
  GUD_GP_LinkExtEntry e = f.Build({stop, SignEntry(1, 1, {f.names[0]}, {{0, 2}})},
                                  {{0x4A00, 0x1111, 0x2222}, {0x4100, 0x0012, 0x3456, 0}, {0x8000, 1, 2}});
  GUD_SignRecord signs = {};
  uint32_t error = 7;
  GUD_SignListHeader header = {};
  // Fills the header that MakeSigns and FindSign both work from, so it has to come first.
  f.maker.FindSignList(f.b.View(), e, &header);
  EXPECT_EQ(f.maker.MakeSigns(header, f.b.View(), 0, 1, f.ring.records.data(), kGuide, &error, &signs), 0);
  // The 7 is overwritten with 0: a list that ends early counts as no board, not as an error.
  EXPECT_EQ(error, 0u);
  // The first picture reference is excluded (0xA00); the four-word one after it is for direction 0.
  uint8_t ref[GUD_PICTURE_REF_SIZE] = {};
  ASSERT_EQ(f.maker.FindSign(f.b.View(), header, 0, ref), 1);
  uint32_t value;
  uint16_t word0;
  std::memcpy(&value, ref, 4);
  std::memcpy(&word0, ref + 4, 2);
  // The reference's second and third words are joined high word first: 0x0012 and 0x3456.
  EXPECT_EQ(value, 0x00123456u);
  EXPECT_EQ(word0, 0x4100);
  EXPECT_EQ(ref[6], 0);
  // Direction 1: the entry after the four-word one.
  ASSERT_EQ(f.maker.FindSign(f.b.View(), header, 1, ref), 1);
  std::memcpy(&value, ref, 4);
  // Bit 0x100 makes the entry before this one four words long. A step of three would land on its
  // closing 0, whose direction code fits no direction.
  EXPECT_EQ(value, 0x00010002u);
  // No entry for direction 2.
  EXPECT_EQ(f.maker.FindSign(f.b.View(), header, 2, ref), 0);
}

TEST(SignItem, EntryLengthPastTheRecordGivesNoBoard) {
  SignRecordFixture f;
  // The first board has the code for direction 1 and must be skipped by its length. 0x7000 words
  // lead out of the record, so the search stops before the matching second board.
  GUD_GP_LinkExtEntry e = f.Build({SignEntry(1, 2, {f.names[0]}, {{0, 2}}, 0x7000), SignEntry(1, 1, {f.names[0]}, {{0, 2}})});
  ErrorCapture errors;
  GUD_SignRecord signs;
  std::memset(&signs, 0x55, sizeof signs);
  // The return value stays 0 here; the failure shows in the captured report and the empty board.
  EXPECT_EQ(f.maker.MakeSignItem(f.b.View(), e, f.ring.records.data(), kGuide, 0, &signs), 0u);
  EXPECT_EQ(signs.panelCount, 0);
  EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RECORD_OUTSIDE});
}

}  // namespace
