// The road name, highway facility name and point offset items over word-built extension records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_item_names.h"
#include "guidance/tests/support/ext_record_builder.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

// Lays lists of names, facilities and distances into an extension record, decodes a link entry
// that points at them, and asks the matching maker for its result. The direction of travel selects
// entries in all three lists. The facility maker also looks at the link after the guide link, so
// its tests pass a ring of link records. Names are added before the list that holds their index,
// and the list's offset is read before its words go in.
constexpr uint32_t kGuide = 511;  // the next link wraps to ring record 0

struct Ring {
  // The defaults put the guide link in direction 0 and the next one in direction 1. The facility
  // rows rely on both: code 1 in bits 14-15 fits the first, code 2 in bits 6-7 the second.
  Ring(uint8_t guideDirection = 0, uint8_t nextDirection = 1) : records(512) {
    records[kGuide].item.head.direction = guideDirection;
    records[0].item.head.direction = nextDirection;
  }
  std::vector<GUD_LinkRecord> records;  // value-initialised: all zero
};

// Wrapping the buffer in a string makes EXPECT_EQ compare characters; two bare pointers would be
// compared as addresses.
std::u16string Text(const char16_t* s) { return std::u16string(s); }

TEST(RoadNameItem, TakesTheFirstEntryForTheDirection) {
  ExtRecordBuilder b;
  uint16_t first = b.AddName("Kita");
  uint16_t second = b.AddName("Minami", {0, 0, 0, 7});
  uint16_t list = b.ItemOffset();
  // Three pairs of direction word and name index. Direction 1 passes over 0x4000 and stops at
  // 0x8000, so it gets Minami although the later 0xC000 fits as well.
  b.Add({0x4000, first, 0x8000, second, 0xC000, first});
  GUD_GP_RoadNameItem maker;
  char16_t name[GUD_NAME_CHARS];
  GUD_NameTrailer trailer = {};
  GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x800, list, 3}}));
  ASSERT_EQ(maker.MakeRoadName(b.View(), e, 1, name, &trailer), 1);
  EXPECT_EQ(Text(name), u"Minami");
  EXPECT_EQ(trailer.w[3], 7);
  ASSERT_EQ(maker.MakeRoadName(b.View(), e, 0, name, &trailer), 1);
  EXPECT_EQ(Text(name), u"Kita");

  // Count 0, or no list: 0 and the output as it was.
  for (const GUD_GP_LinkExtEntry& none : {b.Decode(b.AddEntry({{0x800, list, 0}})), b.Decode(b.AddEntry({}))}) {
    char16_t kept[GUD_NAME_CHARS] = u"kept";
    GUD_NameTrailer keptTrailer = {{1, 2, 3, 4}};
    EXPECT_EQ(maker.MakeRoadName(b.View(), none, 0, kept, &keptTrailer), 0);
    EXPECT_EQ(Text(kept), u"kept");
    EXPECT_EQ(keptTrailer.w[3], 4);
  }
  // No entry for direction 2.
  EXPECT_EQ(maker.MakeRoadName(b.View(), e, 2, name, &trailer), 0);
}

// A facility list of one entry and one sub-entry: the facility word, one plain reference.
struct FacilityRow {
  const char* name;
  uint16_t entryWord;  // direction code bits 14-15
  uint16_t facilityWord;
  std::string text;
  // 1 asks for facilities with bit 15 set, 0 for those without it.
  uint32_t side;
  int32_t answer;
  std::u16string expected;
  // Stays 0 for a name found in the first pass, whatever kind the facility word holds. It carries
  // the kind when the second pass supplied the name, as with the SA of kind 4.
  uint16_t reportedKind;
};

TEST(HwyFacilityItem, SidesSuffixesAndTheSecondPass) {
  // With 34 characters there is room for one more before the limit of 35, so JCT is cut to its J.
  const std::string longName(34, 'x');
  // Facility word: bit 15 exit side, bits 8-11 layer, bits 6-7 next direction code, bits 3-5 kind,
  // bit 0 suffix. The next link is travelled in direction 1 on layer 0.
  const FacilityRow rows[] = {
      {"junction with suffix", 0x4000, 0x8000 | 0x80 | (3 << 3) | 1, "Tosu", 1, 1, u"TosuJCT", 0},
      {"junction without suffix", 0x4000, 0x8000 | 0x80 | (3 << 3), "Tosu", 1, 1, u"Tosu", 0},
      {"ramp suffix", 0x4000, 0x8000 | 0x80 | (2 << 3) | 1, "Oda", 1, 1, u"Odaランプ", 0},
      {"kind 6 clears the name", 0x4000, 0x8000 | 0x80 | (6 << 3) | 1, "Oda", 1, 1, u"", 0},
      {"entrance side asked, plain name", 0x4000, 0x80 | (1 << 3) | 1, "Oda", 0, 1, u"Oda", 0},
      {"exit side asked of an entrance", 0x4000, 0x80 | (1 << 3) | 1, "Oda", 1, 0, u"", 0},
      {"direction code 0 never matches", 0x0000, 0x8000 | 0x80 | (1 << 3) | 1, "Oda", 1, 0, u"", 0},
      {"second pass takes an unconfirmed SA", 0x4000, 0x8000 | 0x100 | 0x80 | (4 << 3) | 1, "Koga", 1, 1, u"KogaSA", 4},
      {"second pass needs a kind", 0x4000, 0x8000 | 0x100 | 0x80 | 1, "Koga", 1, 0, u"", 0},
      {"suffix cut at 35 characters", 0x4000, 0x8000 | 0x80 | (3 << 3) | 1, longName, 1, 1,
       std::u16string(34, u'x') + u"J", 0},
  };
  for (const FacilityRow& row : rows) {
    SCOPED_TRACE(row.name);
    ExtRecordBuilder b;
    uint16_t name = b.AddName(row.text);
    uint16_t list = b.ItemOffset();
    // Bits 11-13 of the entry word hold the sub-entry count, here 1, and the high byte of the
    // sub-entry's second word holds its reference count, also 1. The walk steps by these counts,
    // so they must agree with the words that follow.
    b.Add({static_cast<uint16_t>(row.entryWord | (1 << 11)), 0, row.facilityWord, 1 << 8, name, kPlainRef[0],
           kPlainRef[1], kPlainRef[2]});
    GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x200, list, 1}}));
    Ring ring;
    GUD_GP_HwyFacilityItem maker;
    char16_t out[GUD_NAME_CHARS];
    // Filling the buffer with 0x55 leaves no terminator in it, so the maker has to write its own,
    // even for the empty name of kind 6.
    std::memset(out, 0x55, sizeof out);
    GUD_FacilityResult facility;
    EXPECT_EQ(maker.MakeFacilityName(b.View(), e, ring.records.data(), kGuide, row.side, out, &facility), row.answer);
    if (row.answer == 1) {
      EXPECT_EQ(Text(out), row.expected);
      EXPECT_EQ(facility.facilityWord, row.facilityWord);
    }
    // Checked for failing rows too: the maker sets the kind even when it finds no name.
    EXPECT_EQ(facility.facilityKind, row.reportedKind);
  }
}

TEST(HwyFacilityItem, ListsThatLeaveTheRecordGiveNoName) {
  ExtRecordBuilder b;
  uint16_t name = b.AddName("Oda");
  uint16_t list = b.ItemOffset();
  // Seven sub-entries announced, each with 255 references: the walk leaves the record.
  b.Add({0x4000 | (7 << 11), 0, 0x8000 | 0x80 | 8 | 1, 0xFF00, name});
  GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x200, list, 1}}));
  Ring ring;
  // Has to exist before the call to catch the report.
  ErrorCapture errors;
  GUD_GP_HwyFacilityItem maker;
  char16_t out[GUD_NAME_CHARS] = u"x";
  GUD_FacilityResult facility;
  // The direction, side and layer bits all fit the ring, so a mismatch there is not what causes
  // the 0.
  EXPECT_EQ(maker.MakeFacilityName(b.View(), e, ring.records.data(), kGuide, 1, out, &facility), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RECORD_OUTSIDE});
}

TEST(PointOffsetItem, DistancesAndSigns) {
  // Packs a unit in bits 14-15 and two 7-bit counts, of which 127 means no distance. The expected
  // offsets give the unit sizes: unit 0 is 5, unit 1 is 10 and unit 2 is 50, so unit 2 with count
  // 3 makes 150.
  auto distanceWord = [](uint16_t unit, uint16_t countA1, uint16_t countA2) {
    return static_cast<uint16_t>((unit << 14) | (countA1 << 7) | countA2);
  };
  struct Row {
    const char* name;
    std::vector<uint16_t> entries;
    uint32_t direction;
    int32_t kind3, kind6;
    int16_t offset;
  };
  const uint16_t kind3 = 0x3000, kind6 = 0x6000, withDistance = 0x200;
  // Code A chooses the count in the first distance word: 1 the high one, 2 the low one. The second
  // word, present when code B is set, is read from its high count in these rows. With code A 1 and
  // code B 2 in direction 1, 150 + 40 gives 190; with code B 1, which does not fit direction 1,
  // the same sum becomes -190.
  const uint16_t codeA1 = 1 << 10, codeA2 = 2 << 10, codeB1 = 1 << 7, codeB2 = 2 << 7;
  const Row rows[] = {
      // Code B 0 never applies: the sum is negated.
      {"unit 2 x count 3, code A not applying", {kind3 | codeA1 | withDistance, distanceWord(2, 3, 127)}, 1, 1, 0,
       -150},
      {"code A applying gives no distance", {kind3 | codeA1 | withDistance, distanceWord(2, 3, 127)}, 0, 1, 0, 0},
      {"count 127 is none", {kind3 | codeA2 | withDistance, distanceWord(3, 5, 127)}, 0, 1, 0, 0},
      {"code A 2 reads the low count", {kind3 | codeA2 | withDistance, distanceWord(1, 127, 4)}, 0, 1, 0, -40},
      {"code B applying adds its distance",
       {kind3 | codeA1 | codeB2 | withDistance, distanceWord(2, 3, 0), distanceWord(1, 4, 0)}, 1, 1, 0, 190},
      {"code B not applying negates the sum",
       {kind3 | codeA1 | codeB1 | withDistance, distanceWord(2, 3, 0), distanceWord(1, 4, 0)}, 1, 1, 0, -190},
      {"kind 6 after a skipped entry with further words",
       {0x1000 | 0x30 | codeB1 | withDistance, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, kind6 | codeB1, distanceWord(0, 2, 0)},
       0, 0, 1, 10},
      {"no entry of kind 3 or 6", {0x1000 | withDistance, distanceWord(2, 3, 3)}, 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExtRecordBuilder b;
    uint16_t list = b.ItemOffset();
    b.Add(row.entries);
    // The row that expects kind 6 has two entries, the others one. Its first entry is five words
    // long, and a step of another length would take an 0xAAAA word for the head of the next entry.
    uint16_t count = row.kind6 ? 2 : 1;
    GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x40, list, count}}));
    GUD_GP_OffsetItem maker;
    int16_t offset = 99;
    EXPECT_EQ(maker.IsOffsetKind3(b.View(), e, row.direction, &offset), row.kind3);
    // The offset is compared when the entry was found; on a 0 answer nothing is required of it.
    if (row.kind3) {
      EXPECT_EQ(offset, row.offset);
    }
    EXPECT_EQ(maker.IsOffsetKind6(b.View(), e, row.direction, &offset), row.kind6);
    if (row.kind6) {
      EXPECT_EQ(offset, row.offset);
    }
  }
}

}  // namespace
