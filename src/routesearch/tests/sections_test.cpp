// Search sections, the level flag map and the time conditions of regulation records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "routeplan/path_search_records.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {

// A region record in host word order: north, south; west, east (1/8 arc-second), count word.
std::vector<uint16_t> RegionRecord(int32_t west, int32_t south, int32_t east, int32_t north, uint16_t count) {
  std::vector<uint8_t> file;
  // Each value becomes three bytes, high byte first, so values straddle word borders: north 200
  // and south 100 give the bytes 00 00 C8 00 00 64 and thus the words 0x0000, 0xC800, 0x0064. With
  // the count, a record is 14 bytes or 7 words.
  for (int32_t v : {north, south, west, east}) {
    file.push_back(static_cast<uint8_t>(v >> 16));
    file.push_back(static_cast<uint8_t>(v >> 8));
    file.push_back(static_cast<uint8_t>(v));
  }
  file.push_back(static_cast<uint8_t>(count >> 8));
  file.push_back(static_cast<uint8_t>(count));
  std::vector<uint16_t> words(file.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>((file[2 * i] << 8) | file[2 * i + 1]);
  return words;
}

// Keeps the record words together with the region data that refers to them. The view does not own
// the words, so a copied Region would still point into the first one's vector, and record must not
// be resized after construction.
struct Region {
  std::vector<uint16_t> record;
  PATH_RegionData data;
  Region(uint16_t level, int32_t west, int32_t south, int32_t east, int32_t north) {
    record = RegionRecord(west, south, east, north, 77);
    data.level = level;
    // The view takes its length in bytes, hence twice the word count.
    data.selected = KWI_BlockView(record.data(), 2 * record.size());
    data.recordLengths[2] = 12;
  }
};

TEST(SectionListTest, AppendsPairsAndMarkers) {
  PATH_SectionList list;
  // Clear is static and empties what this object's appends fill, so the entries are shared by all
  // lists. Each test must clear them first or it would see the entries of the test before.
  PATH_SectionList::Clear();
  Region a(0, 100, 100, 200, 200), touching(0, 200, 200, 300, 300), apart(0, 500, 500, 600, 600);
  EXPECT_EQ(list.AppendPair(a.data, touching.data), 1) << "boxes meeting at a corner";
  EXPECT_EQ(list.AppendPair(a.data, apart.data), 0);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.PairCount(), 2);
  // The low part of a marker is the end within its pair, 1 or 2. The top bit is set on both ends
  // when their boxes overlap, as for the first pair but not the second.
  EXPECT_EQ(list.Entry(0)->marker, 0x8001);
  EXPECT_EQ(list.Entry(1)->marker, 0x8002);
  EXPECT_EQ(list.Entry(2)->marker, 1);
  EXPECT_EQ(list.Entry(3)->marker, 2);
  // Pairs are numbered from 1 here, whereas entries are numbered from 0.
  EXPECT_TRUE(list.IsPairOverlapping(1));
  EXPECT_FALSE(list.IsPairOverlapping(2));
  EXPECT_EQ(PATH_SectionList::OtherEnd(2), 3);
  const PATH_SectionEntry* e = list.Entry(0);
  EXPECT_EQ(e->recordCount, 77);
  EXPECT_EQ(e->extent[2], 6) << "the halved attribute-record length";
  // Raw corners: south and west, then north and east, each the 24-bit number in the upper bytes.
  EXPECT_EQ(e->cornerLow[0], 100u << 8);
  EXPECT_EQ(e->cornerLow[1], 100u << 8);
  EXPECT_EQ(e->cornerHigh[0], 200u << 8);
  int32_t lo[2], hi[2];
  // The corners come out as an eighth of the raw values: 100 << 8 is 25600, and 25600 / 8 = 3200 =
  // 100 * 32.
  ASSERT_TRUE(a.data.GetSelectedCorners(lo, hi));
  EXPECT_EQ(lo[0], 100 * 32);
  EXPECT_EQ(hi[1], 200 * 32);
  EXPECT_FALSE(list.AllSingle());

  // A fifth append is the last one kept; a sixth only counts.
  Region high(2, 0, 0, 10, 10);
  EXPECT_EQ(list.Append(high.data, 9), 3);
  // The sixth append raises the pair count to 4 but stores no entry, so Count stays at 5 and
  // Entry(5) is null. The pair count can therefore run ahead of the entries.
  EXPECT_EQ(list.Append(high.data, 9), 4);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.PairCount(), 4);
  // Entry 4 holds level 2, the highest level in the list; entry 0 holds level 0.
  EXPECT_TRUE(list.IsMaxLevel(4));
  EXPECT_FALSE(list.IsMaxLevel(0));
  EXPECT_FALSE(list.IsTopLevel(0)) << "level count 2: level 1 is the top";
  EXPECT_EQ(list.Entry(5), nullptr);
}

TEST(SectionListTest, FindNextSkipsTheFirstMatchForTheSecondEndOfAPair) {
  PATH_SectionList list;
  PATH_SectionList::Clear();
  Region l0(0, 0, 0, 1, 1), l2(2, 0, 0, 1, 1);
  // Entries 0 and 1 are the two ends at level 0, entries 2 and 3 the two ends at level 2.
  for (const Region* r : {&l0, &l0, &l2, &l2}) list.Append(r->data, 0);
  struct Case {
    int from;
    // Added to the level of the entry at from to give the level searched for. From entry 1 a step
    // of 2 looks for level 2, passes over entry 2 as the first end's match and gives 3. From entry
    // 3 a step of -2 gives -1, although entries 0 and 1 are at level 0.
    int16_t step;
    int want;
  } cases[] = {{0, 2, 2}, {1, 2, 3}, {2, 0, 2}, {3, 0, 3}, {0, 4, -1}, {3, -2, -1}, {7, 0, -1}};
  for (const Case& k : cases) EXPECT_EQ(list.FindNext(k.from, k.step), k.want) << k.from << " " << k.step;
  // With a single section at the target level, the second end takes it too.
  PATH_SectionList::Clear();
  for (const Region* r : {&l0, &l0, &l2}) list.Append(r->data, 0);
  EXPECT_EQ(list.FindNext(1, 2), 2);
}

// A network block carrying only an entry-range block at directory entry 14.
std::vector<uint16_t> RangeBlock(std::vector<std::array<uint32_t, 3>> records) {
  // Four leading words, then 15 directory entries of three words: offset high, offset low and
  // length, all counted in words.
  std::vector<uint16_t> w(4 + 3 * 15, 0);
  // An offset of 0xFFFFFFFF marks a directory entry as absent.
  for (int e = 0; e < 15; ++e) {
    w[4 + 3 * e] = 0xFFFF;
    w[4 + 3 * e + 1] = 0xFFFF;
  }
  uint16_t at = static_cast<uint16_t>(w.size());
  std::vector<uint16_t> range(8, 0);
  range[6] = 0xAF10;
  range[7] = 0x0600;
  range.push_back(2);  // records two words behind the range start
  range.push_back(static_cast<uint16_t>(records.size()));
  // Four words a record: the 32-bit start with its high word first, the length, then the value
  // word. 0x8007 in that word means kind 2 and value 7.
  for (const auto& r : records) {
    range.push_back(static_cast<uint16_t>(r[0] >> 16));
    range.push_back(static_cast<uint16_t>(r[0]));
    range.push_back(static_cast<uint16_t>(r[1]));
    range.push_back(static_cast<uint16_t>(r[2]));
  }
  // Entry 14 takes words 46 to 48. The range block is appended right behind the directory, at word
  // 49.
  w[4 + 3 * 14] = 0;
  w[4 + 3 * 14 + 1] = at;
  w[4 + 3 * 14 + 2] = static_cast<uint16_t>(range.size());
  w.insert(w.end(), range.begin(), range.end());
  return w;
}

TEST(SectionListTest, RegionEntriesOverlappingAKey) {
  // Sorted ranges; kinds in the top two bits of the value word, values in the low 10.
  std::vector<uint16_t> block = RangeBlock({{100, 10, 0x0005}, {110, 10, 0x0006}, {120, 10, 0x8007}, {300, 5, 0x4009}});
  KWI_BlockView view(block.data(), 2 * block.size());
  KWI_BlockView range = PATH_RegionData::GetRangeBlock(view);
  ASSERT_FALSE(range.Empty());
  // The start and length describe the key. Ends that only touch count as overlapping: 295 + 5 =
  // 300 meets the range starting at 300, and 300 + 5 = 305 meets a key starting at 305. Key 105 to
  // 125 first meets kind 0 with value 5, but the scan goes on to the range at 120 and returns its
  // kind 2 and value 7.
  struct Case {
    const char* what;
    uint32_t start;
    uint16_t length;
    bool found;
    uint16_t kind, value;
  } cases[] = {
      {"steps forward to the first kind", 105, 20, true, 2, 7},
      {"the scan runs out before a kind", 100, 2, true, 0, 5},
      {"overlap at the key's end", 295, 5, true, 1, 9},
      {"overlap at the key's start", 305, 3, true, 1, 9},
      {"between the ranges", 200, 10, false, 0, 0},
  };
  for (const Case& k : cases) {
    uint16_t key[3] = {static_cast<uint16_t>(k.start >> 16), static_cast<uint16_t>(k.start), k.length};
    uint16_t kind = 0xFF, value = 0xFF;
    EXPECT_EQ(PATH_FindRangeEntry(range, key, &kind, &value), k.found) << k.what;
    if (k.found) {
      EXPECT_EQ(kind, k.kind) << k.what;
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // Through the section list; a count that leaves the block finds nothing.
  PATH_SectionList list;
  PATH_SectionList::Clear();
  Region r(0, 0, 0, 1, 1);
  // FindRegionEntry looks in the region's record view, not in the selected view that the
  // constructor filled.
  r.data.record = view;
  list.Append(r.data, 0);
  // Key 121 with length 1 lies past the end of the second range, 110 + 10 = 120, so only the third
  // one matches.
  uint16_t key[3] = {0, 121, 1}, kind, value;
  EXPECT_TRUE(list.FindRegionEntry(0, key, &kind, &value));
  EXPECT_EQ(value, 7);
  // Four records of four words end the block, so the word before them is the record count. The
  // existing view sees the change because it refers to these words, and 900 records would need
  // 3600 words.
  block[block.size() - 4 * 4 - 1] = 900;
  EXPECT_FALSE(PATH_FindRangeEntry(range, key, &kind, &value));
  // This is the length word of directory entry 14; a length of zero counts as no block.
  block[4 + 3 * 14 + 2] = 0;
  EXPECT_TRUE(PATH_RegionData::GetRangeBlock(view).Empty());
}

// Date-time: 8 BCD bytes.
std::array<uint8_t, 8> At(uint8_t month, uint8_t day, uint8_t weekday, uint8_t hour, uint8_t minute) {
  // The arguments must already be BCD, so the 15th is passed as 0x15. Weekdays run from 0 for
  // Sunday to 6 for Saturday.
  return {0x20, 0x26, month, day, weekday, hour, minute, 0};
}

// A weekday record: weekdays as W1 bits 14 - d, the hour mask across W2 and W1's low byte.
std::array<uint16_t, 3> Weekday(uint16_t days, uint32_t hours, uint16_t w0extra = 0) {
  // Bit 0x400 of W0 tells a weekday record from a date range, whose month and day fields stay
  // below it. Monday is day 1 and so bit 13 of W1; hours 16 to 23 go to the low byte of W1 and
  // hours 0 to 15 to W2.
  return {static_cast<uint16_t>(0x400 | w0extra), static_cast<uint16_t>((days & 0xFF00) | (hours >> 16)),
          static_cast<uint16_t>(hours)};
}

// A date-range record.
std::array<uint16_t, 3> Dates(uint32_t fromMonth, uint32_t fromDay, uint32_t toMonth, uint32_t toDay, uint32_t hours) {
  // The end month is split: its top bit is bit 0 of W0 and its other three bits are the top of W1.
  // For 12/20 to 01/10 with all hours the words are 0x0328, 0x2AFF and 0xFFFF.
  uint16_t w0 = static_cast<uint16_t>((fromMonth << 6) | (fromDay << 1) | (toMonth >> 3));
  uint16_t w1 = static_cast<uint16_t>(((toMonth & 7) << 13) | (toDay << 8) | (hours >> 16));
  return {w0, w1, static_cast<uint16_t>(hours)};
}

// One bit for each hour of the day, with bit 0 for the hour from midnight.
constexpr uint32_t kAllHours = 0xFFFFFF;

// A half-hour start (0x100) also asks for the previous hour's bit in the first half of an hour,
// and a half-hour end (0x80) for the next hour's bit in the second half; both wrap around
// midnight. In date ranges month 0 stands for any month and day 0 for any day, and a start later
// than the end runs across the turn of the year or month.
TEST(TimeConditionTest, WeekdaysDayTypesHalfHoursAndDateRanges) {
  struct Case {
    const char* what;
    std::array<uint16_t, 3> record;
    std::array<uint8_t, 8> at;
    // Type 0 tests the bit of the clock's weekday. Types 1 and 2 each test a bit of their own
    // instead, so they can match on a Monday with no weekday bit set.
    uint16_t dayType;
    bool active;
  } cases[] = {
      {"Sunday bit", Weekday(1 << 14, kAllHours), At(0x06, 0x14, 0, 0x10, 0), 0, true},
      {"Saturday bit", Weekday(1 << 8, kAllHours), At(0x06, 0x13, 6, 0x10, 0), 0, true},
      {"not on Monday", Weekday(1 << 14, kAllHours), At(0x06, 0x15, 1, 0x10, 0), 0, false},
      {"day type 1 by W1 bit 15", Weekday(0x8000, kAllHours), At(0x06, 0x15, 1, 0x10, 0), 1, true},
      {"day type 2 by W0 bit 0", Weekday(0, kAllHours, 1), At(0x06, 0x15, 1, 0x10, 0), 2, true},
      {"day type 2 without the bit", Weekday(0x8000, kAllHours), At(0x06, 0x15, 1, 0x10, 0), 2, false},
      {"hour bit required", Weekday(1 << 13, 1u << 7), At(0x06, 0x15, 1, 0x08, 0), 0, false},
      {"hour 7 in the BCD clock", Weekday(1 << 13, 1u << 7), At(0x06, 0x15, 1, 0x07, 0x59), 0, true},
      {"half-hour start at 07:15 needs hour 6", Weekday(1 << 13, 1u << 7, 0x100), At(0x06, 0x15, 1, 0x07, 0x15), 0, false},
      {"at 07:15 with hours 6 and 7", Weekday(1 << 13, 3u << 6, 0x100), At(0x06, 0x15, 1, 0x07, 0x15), 0, true},
      {"at 07:45 hour 7 alone", Weekday(1 << 13, 1u << 7, 0x100), At(0x06, 0x15, 1, 0x07, 0x45), 0, true},
      {"half-hour end at 07:45 needs hour 8", Weekday(1 << 13, 1u << 7, 0x80), At(0x06, 0x15, 1, 0x07, 0x45), 0, false},
      {"half-hour end at 23:45 wraps to 0", Weekday(1 << 13, (1u << 23) | 1u, 0x80), At(0x06, 0x15, 1, 0x23, 0x45), 0, true},
      {"half-hour start at 00:10 wraps to 23", Weekday(1 << 13, 1u, 0x100), At(0x06, 0x15, 1, 0x00, 0x10), 0, false},
      {"12/20-01/10 on 12/31", Dates(12, 20, 1, 10, kAllHours), At(0x12, 0x31, 3, 0x10, 0), 0, true},
      {"12/20-01/10 on 01/05", Dates(12, 20, 1, 10, kAllHours), At(0x01, 0x05, 3, 0x10, 0), 0, true},
      {"12/20-01/10 not on 02/01", Dates(12, 20, 1, 10, kAllHours), At(0x02, 0x01, 3, 0x10, 0), 0, false},
      {"03/10-03/19 on 03/15 (BCD 0x15 is not 15)", Dates(3, 10, 3, 19, kAllHours), At(0x03, 0x15, 3, 0x10, 0), 0, true},
      {"03/10-03/19 not on 03/20", Dates(3, 10, 3, 19, kAllHours), At(0x03, 0x20, 3, 0x10, 0), 0, false},
      {"15/31 every day", Dates(15, 31, 15, 31, kAllHours), At(0x07, 0x04, 3, 0x10, 0), 0, true},
      {"days 25-05 of any month", Dates(0, 25, 0, 5, kAllHours), At(0x07, 0x03, 3, 0x10, 0), 0, true},
      {"days 25-05, not the 10th", Dates(0, 25, 0, 5, kAllHours), At(0x07, 0x10, 3, 0x10, 0), 0, false},
      {"months 11-02 in January", Dates(11, 0, 2, 0, kAllHours), At(0x01, 0x20, 3, 0x10, 0), 0, true},
      {"months 11-02, not in October", Dates(11, 0, 2, 0, kAllHours), At(0x10, 0x20, 3, 0x10, 0), 0, false},
      {"a date range needs its hour too", Dates(15, 31, 15, 31, 1u << 9), At(0x07, 0x04, 3, 0x10, 0), 0, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(PATH_LevelFlagMap::IsTimeConditionActive(k.record.data(), k.at.data(), k.dayType), k.active) << k.what;
  }
}

// A block of host words with only the time-condition record list at directory entry 5.
std::vector<uint16_t> TimeBlock(uint8_t first, std::vector<std::array<uint16_t, 3>> records) {
  std::vector<uint16_t> w(4 + 3 * 15, 0);
  // Entry 5 starts at word 19. Its high offset word stays 0, the low one becomes 49, and the
  // length covers two header words and three words a record.
  w[4 + 3 * 5 + 1] = static_cast<uint16_t>(w.size());
  w[4 + 3 * 5 + 2] = static_cast<uint16_t>(2 + 3 * records.size());
  uint8_t count = static_cast<uint8_t>(records.size());
  uint16_t header;
  // Count and first index are single bytes, count at the lower address. Copying them as bytes
  // keeps that order whatever the host's byte order.
  uint8_t bytes[2] = {count, first};
  std::memcpy(&header, bytes, 2);
  w.push_back(header);
  w.push_back(0);
  for (const auto& r : records) w.insert(w.end(), r.begin(), r.end());
  return w;
}

TEST(LevelFlagMapTest, RowsFollowRecordChains) {
  const std::array<uint8_t, 8> monday = At(0x06, 0x15, 1, 0x10, 0x00);
  // A record with 0x2000, 0x1000 or 0x0800 in W0 starts a chain; one with none of these bits
  // continues the chain before it.
  auto onMonday = Weekday(1 << 13, kAllHours, 0x2000);  // a time-conditioned chain head
  auto continuation = Weekday(1 << 13, kAllHours);
  auto notMonday = Weekday(1 << 14, kAllHours);
  auto otherCategory = Weekday(1 << 13, kAllHours, 0x1000);
  PATH_LevelFlagMap map;
  // The records get the flags 40 to 45 in list order, which makes three chains of two: 40-41,
  // 42-43 and 44-45.
  std::vector<uint16_t> block =
      TimeBlock(40, {onMonday, continuation, otherCategory, continuation, onMonday, notMonday});
  // Stale bits in two different rows, to show that building row 5 clears more than itself.
  map.rows[5][0] = 0xFF;
  map.rows[0][63] = 0xFF;
  map.BuildRow(monday.data(), 0, 0x2000, 5, KWI_BlockView());
  EXPECT_EQ(map.rows[5][0], 0) << "the common row clears every row";
  EXPECT_EQ(map.rows[0][63], 0);
  // Flags are numbered from the top bit of a byte, so 0x80 in byte 0 is flag 0. Other rows start
  // as a copy of row 5, which is why row 5 has to be built before them.
  map.rows[5][0] = 0x80;  // a flag below the list's first index survives the copy
  map.BuildRow(monday.data(), 0, 0x2000, 0, KWI_BlockView(block.data(), 2 * block.size()));
  struct Case {
    int flag;
    int set;
    const char* what;
  } cases[] = {
      {0, 1, "copied from the common row"},
      {40, 1, "a head in force"},
      {41, 1, "its continuation in force"},
      {41 + 256, 1, "indexes are taken modulo 256"},
      {42, 0, "a head of another category"},
      {43, 0, "a continuation of a head that is not a candidate"},
      {44, 0, "a head whose continuation fails loses its flag"},
      {45, 0, "the failing continuation itself"},
  };
  // The category passed above was 0x2000, so the 0x1000 chain stays off although its times match.
  // In the last chain the head's own time holds, but flag 44 must be taken back when record 45
  // fails.
  for (const Case& k : cases) EXPECT_EQ(map.Test(0, k.flag), k.set) << k.what;
  EXPECT_EQ(map.Test(0, 300), map.Test(0, 44));
  EXPECT_EQ(map.Test(7, 40), 0);

  // No list, or a list that leaves the block, leaves the row as it was.
  PATH_LevelFlagMap other;
  block[4 + 3 * 5] = 0xFFFF;
  block[4 + 3 * 5 + 1] = 0xFFFF;
  other.BuildRow(monday.data(), 0, 0x2000, 1, KWI_BlockView(block.data(), 2 * block.size()));
  EXPECT_EQ(other.Test(1, 40), 0);
  std::vector<uint16_t> cut = TimeBlock(40, {onMonday, continuation});
  // The directory still promises 8 words for the list, but only 6 are left.
  cut.resize(cut.size() - 2);
  other.rows[2][5] = 0x55;
  other.BuildRow(monday.data(), 0, 0x2000, 2, KWI_BlockView(cut.data(), 2 * cut.size()));
  // The old 0x55 stays, so with an unusable list the row does not even receive the copy of row 5.
  EXPECT_EQ(other.rows[2][5], 0x55);
}

// Parcel network data holding a regulation block with one time table.
std::vector<uint16_t> ParcelWithTimeTable(uint8_t first, uint16_t stride, std::vector<std::array<uint16_t, 3>> records) {
  std::vector<uint16_t> w(20, 0);
  w[17] = 1;                    // one entry before the regulation block's offset
  w.resize(24, 0);
  w[20] = 0;
  w[21] = 24;                   // the regulation block's word offset
  w[22] = 1;                    // present
  std::vector<uint16_t> reg(8, 0);
  // These are bytes 4 and 5 of the block. The second byte selects byte 8 + 4 x 1 = 12, which is
  // word 6, where the table's offset is put.
  uint8_t b45[2] = {1, 1};      // used; time table through the word at 8 + 4 x 1
  std::memcpy(&reg[2], b45, 2);
  reg[6] = 8;                   // the time table's word offset from the block
  uint16_t header;
  uint8_t hb[2] = {static_cast<uint8_t>(records.size()), first};
  std::memcpy(&header, hb, 2);
  reg.push_back(header);
  reg.push_back(stride);
  for (const auto& r : records) {
    reg.insert(reg.end(), r.begin(), r.end());
    // Pads the record with zeros up to the stride. The stride must be at least 3 here, as a
    // smaller one would cut off words just appended.
    reg.resize(reg.size() + stride - 3, 0);
  }
  w.insert(w.end(), reg.begin(), reg.end());
  return w;
}

TEST(LevelFlagMapTest, ChainsOfAParcelRegulationBlock) {
  PATH_SearchSetting clock;
  const std::array<uint8_t, 8> monday = At(0x06, 0x15, 1, 0x10, 0x00);
  std::memcpy(clock.departure, monday.data(), 8);
  PATH_LevelFlagMap map;
  // IsChainActive has no time argument and works from the setting the map points to, so clock must
  // outlive its calls.
  map.clock = &clock;
  auto head = Weekday(1 << 13, kAllHours, 0x2000);
  auto plainHead = Weekday(1 << 13, kAllHours, 0x0800);
  auto cont = Weekday(1 << 13, kAllHours);
  auto failing = Weekday(1 << 14, kAllHours);
  // The seven records get the indexes 10 to 16, with heads at 10, 12 and 14. Each takes four
  // words, one more than its data, so a reader that ignored the stride would go wrong from the
  // second record on.
  std::vector<uint16_t> data = ParcelWithTimeTable(10, 4, {head, cont, plainHead, failing, head, cont, cont});
  KWI_BlockView x(data.data(), 2 * data.size());
  struct Case {
    uint16_t first;
    bool active;
    const char* what;
  } cases[] = {
      {10, true, "a chain in force up to the next head"},
      {12, false, "the first record must be time-conditioned"},
      {14, true, "a chain that runs to the table's end"},
      {9, false, "below the first index"},
      {17, false, "past the last record"},
  };
  // The chain from 10 ends before the head at 12, so the failing record 13 does not affect it. The
  // last valid index is 10 + 7 - 1 = 16.
  for (const Case& k : cases) EXPECT_EQ(map.IsChainActive(x, k.first), k.active) << k.what;
  std::vector<uint16_t> withFailure = ParcelWithTimeTable(10, 4, {head, failing});
  EXPECT_FALSE(map.IsChainActive(KWI_BlockView(withFailure.data(), 2 * withFailure.size()), 10));
  // A stride of 0 or a table that leaves the data is refused.
  std::vector<uint16_t> zero = ParcelWithTimeTable(10, 3, {head, cont});
  // The block starts at word 24 and its table at word 8 of the block, so this is the stride word
  // behind the table's header. With a stride of 0 a walk would never leave the first record.
  zero[24 + 9] = 0;
  EXPECT_FALSE(map.IsChainActive(KWI_BlockView(zero.data(), 2 * zero.size()), 10));
  std::vector<uint16_t> cut = ParcelWithTimeTable(10, 3, {head, cont});
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(map.IsChainActive(KWI_BlockView(cut.data(), 2 * cut.size()), 11));
}

}  // namespace
