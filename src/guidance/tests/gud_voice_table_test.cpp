// The built-in voice sentence table, its reader, and the voice buffer module's elements expanding
// real sentences.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "guidance/gud_voice_buffer.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/gud_voice_table.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

// The top byte is cast to unsigned before its shift because a promoted int would carry a byte of
// 0x80 or more into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The index starts at byte 100 with two bytes per record number, so number 256 is read at 100 +
// 512 = 612. There is no range check here: callers keep the number below 294, the (688 - 100) / 2
// entries that fit before the records.
uint16_t IndexEntry(uint32_t number) { return Le16(RG_VOICE_DATA + 100 + 2 * number); }

// Fetches a sentence through the reader under test rather than from the raw bytes. A count above
// 16 yields an empty vector, so the array is not read past its end; an absent sentence gives the
// same empty result.
std::vector<uint32_t> Sentence(uint32_t number) {
  uint32_t items[16];
  const uint32_t n = GUD_VG_VoiceTable().LookupSentence(number, items, 16);
  return std::vector<uint32_t>(items, items + (n <= 16 ? n : 0));
}

TEST(VoiceTable, TheBuiltInImageHoldsItsStatedHeaderIndexAndTables) {
  EXPECT_STREQ(reinterpret_cast<const char*>(RG_VOICE_DATA), "RG_VOICE_DATA");
  EXPECT_STREQ(reinterpret_cast<const char*>(RG_VOICE_DATA + 16), "2005/01/18");
  EXPECT_STREQ(reinterpret_cast<const char*>(RG_VOICE_DATA + 28), "2.1");
  // Seventeen words from byte 32 onward. The words 100 and 688 stand at offsets 40 and 44, the
  // same two places where the small image further down puts its index start and index end.
  const uint32_t header[] = {0, 288, 100, 688, 12, 114, 1, 4, 8, 11, 16, 3, 2, 293, 294, 247, 57};
  for (size_t i = 0; i < std::size(header); ++i) EXPECT_EQ(Le32(RG_VOICE_DATA + 32 + 4 * i), header[i]) << i;

  // Which records exist, and every used index entry a multiple of 4 with its record inside the image.
  std::set<uint32_t> sentences;
  std::map<uint32_t, uint32_t> counts;
  EXPECT_EQ(IndexEntry(0), 0xFFFF);
  for (uint32_t n = 1; n < 294; ++n) {
    const uint16_t at = IndexEntry(n);
    // 0xFFFF marks a number without a record. It has to be skipped first, as it would fail the
    // multiple-of-4 check below.
    if (at == 0xFFFF) continue;
    ASSERT_EQ(at % 4, 0u) << n;
    ASSERT_GE(at, 688u) << n;
    const uint32_t count = Le32(RG_VOICE_DATA + at);
    // A record is a 4-byte count followed by its entries, and the entry size depends on the
    // number: 4 bytes for a sentence item, 8 for a pair, 24 for a phrase list entry. Table 262
    // with 39 entries thus takes 4 + 24 * 39 = 940 bytes.
    const uint32_t unit = n < 256 ? 4 : (n == 260 || n == 290) ? 8 : 24;
    ASSERT_LE(at + 4 + unit * count, RG_VOICE_DATA_SIZE) << n;
    counts[n] = count;
    if (n < 256) sentences.insert(n);
  }
  std::set<uint32_t> stated;
  // Both ends of a range are included. The gaps count as much as the ranges, since the sets must
  // be equal: 18, for example, must have no record.
  const std::pair<uint32_t, uint32_t> ranges[] = {{1, 17},   {19, 23},  {25, 41},   {43, 65},   {67, 88},   {90, 94},
                                                  {96, 97},  {99, 115}, {118, 126}, {137, 145}, {147, 154}};
  for (auto [from, to] : ranges)
    for (uint32_t n = from; n <= to; ++n) stated.insert(n);
  EXPECT_EQ(sentences, stated);
  EXPECT_EQ(sentences.size(), 134u);
  for (uint32_t n : sentences) {
    EXPECT_GE(counts[n], 1u) << n;
    EXPECT_LE(counts[n], 6u) << n;
  }

  const std::map<uint32_t, uint32_t> lists = {{256, 27}, {257, 51}, {259, 2},  {261, 3},  {262, 39},
                                              {263, 3},  {265, 2},  {266, 23}, {267, 9},  {270, 51},
                                              {272, 19}, {273, 19}, {274, 100}, {284, 2}, {285, 51},
                                              {286, 23}, {291, 19}, {292, 19}, {293, 100}};
  // Walks every number from 256 up instead of only the listed ones, so a table that is present but
  // not stated fails too. The two pair tables have another layout and are checked below.
  for (uint32_t n = 256; n < 294; ++n) {
    if (n == 260 || n == 290) continue;
    auto stated = lists.find(n);
    if (stated == lists.end()) {
      EXPECT_EQ(IndexEntry(n), 0xFFFF) << n;
      continue;
    }
    ASSERT_EQ(counts[n], stated->second) << n;
    const uint8_t* entries = RG_VOICE_DATA + IndexEntry(n) + 4;
    EXPECT_EQ(Le32(entries), 0u) << "entry 0 is the empty list of " << n;
    for (uint32_t k = 1; k < stated->second; ++k) EXPECT_EQ(Le32(entries + 24 * k), 1u) << n << "/" << k;
  }
  // Each pair is a number followed by the number of a phrase list that the map above also states,
  // so 272, 273 and 274 must exist for these pairs to lead anywhere.
  const std::vector<uint32_t> pairs260 = {10000, 272, 1000, 273, 10, 274};
  const std::vector<uint32_t> pairs290 = {10000, 291, 1000, 292, 10, 293};
  for (auto [n, want] : {std::pair{260u, pairs260}, std::pair{290u, pairs290}}) {
    ASSERT_EQ(counts[n], 3u) << n;
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < 6; ++i) got.push_back(Le32(RG_VOICE_DATA + IndexEntry(n) + 4 + 4 * i));
    EXPECT_EQ(got, want) << n;
  }
}

TEST(VoiceTable, TheTellingRowsAreAsStated) {
  auto P = Placeholder;
  // Whole item lists are compared, so the order and the length of a sentence count as well as its
  // items.
  const std::map<uint32_t, std::vector<uint32_t>> rows = {
      {1, {114, P(0x100), P(0x11D)}},
      {9, {114, P(0x100), P(0x101), P(0x103), 57}},
      {13, {114, P(0x100), P(0x109), P(0x101), P(0x103), 57}},
      {17, {114, P(0x100), 55, P(0x11D)}},
      {25, {114, 1, P(0x11D)}},
      {48, {114, P(0x10E)}},
      {72, {2, P(0x811D)}},
      {101, {P(0x105)}},
      {103, {114, P(0x100), P(0x10A), 67, P(0x10B)}},
      {106, {114, P(0x100), P(0xFFF5), P(0xFFF6)}},
      {112, {136}},
      {137, {P(0x811E), P(0x811D)}},
      {154, {114, 510, P(0x10E)}},
  };
  for (const auto& [number, items] : rows) EXPECT_EQ(Sentence(number), items) << number;
}

TEST(VoiceTable, LookupsFindOnlyWhatTheIndexHolds) {
  ErrorCapture errors;
  // 18 lies in a gap between ranges, 0 has the 0xFFFF entry and 294 is one past the last index
  // entry. All three come back empty, and the final check of this test shows that none is reported
  // as an error.
  EXPECT_EQ(Sentence(18), std::vector<uint32_t>{});
  EXPECT_EQ(Sentence(0), std::vector<uint32_t>{});
  EXPECT_EQ(Sentence(294), std::vector<uint32_t>{});
  EXPECT_EQ(Sentence(9).size(), 5u);

  const GUD_VG_VoiceTable table;
  struct Row {
    const char* what;
    uint32_t code;
    uint32_t entry;
    int32_t table;  // the table whose entry is handed over, -1 for none
  };
  // The codes are table numbers in hex: 0x106 is 262, 0x102 is 258, 0x104 is 260 and 0x126 is 294.
  // Table 262 has 39 entries, so 38 is the last valid index and 39 the first refused one.
  const Row rows[] = {
      {"a plain code", 0x106, 3, 262},
      {"bit 15 is masked off", 0x8106, 3, 262},
      {"a placeholder item by its code", 0xFFFF8106u, 3, 262},
      {"the last entry", 0x106, 38, 262},
      {"an entry index at the count", 0x106, 39, -1},
      {"a table the index lacks", 0x102, 0, -1},
      {"a pair table is no phrase list", 0x104, 0, -1},
      {"beyond the index", 0x126, 0, -1},
  };
  for (const Row& row : rows) {
    // A fresh receiver for each row, so an entry found by an earlier row cannot stand in for a
    // failed lookup.
    GUD_VG_PhraseList receiver;
    table.LookupPhraseList(row.code, row.entry, &receiver);
    // The expected pointer leads into the image itself: past the 4-byte count and 24 bytes per
    // entry, so entry 3 lies 4 + 72 = 76 bytes after the start of its record.
    const uint8_t* want =
        row.table < 0 ? nullptr : RG_VOICE_DATA + IndexEntry(static_cast<uint32_t>(row.table)) + 4 + 24 * row.entry;
    EXPECT_EQ(receiver.Entry(), want) << row.what;
    EXPECT_EQ(receiver.Count(), 0u) << row.what;
  }
  EXPECT_TRUE(errors.Codes().empty());
}

TEST(VoiceTable, ARecordRunningPastTheImageIsNoRecord) {
  // A small image: header, an index of two entries whose entry 1 points at offset 104, and a
  // record there holding two items; its stated count says more or fewer.
  ErrorCapture errors;  // the count past 150 is reported as well
  struct Case {
    uint32_t statedCount;
    // The record is taken whole or not at all. The image has 116 bytes and the record starts at
    // 104, so two items end exactly at 116; a count of 3 would need 120 and gives 0, not the two
    // items that fit.
    uint32_t found;
  } cases[] = {{2, 2}, {1, 1}, {3, 0}, {0xFFFF, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.statedCount);
    std::vector<uint8_t> image(104 + 4 + 2 * 4, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(40, 100);  // index start
    put32(44, 104);  // index end: entries 0 and 1
    // Low byte of index entry 1, at 100 + 2 * 1; its high byte stays 0 from the fill.
    image[102] = 104;
    put32(104, k.statedCount);
    put32(108, 7);
    put32(112, 8);
    const GUD_VG_VoiceTable table(image.data(), image.size());
    uint32_t items[16] = {};
    EXPECT_EQ(table.LookupSentence(1, items, 16), k.found);
    // Starts at a value no case expects, so a refused record must actively set the count to 0.
    uint32_t count = 99;
    EXPECT_EQ(table.Record(1, 4, &count, false) != nullptr, k.found != 0);
    EXPECT_EQ(count, k.found);
  }
}

// The real module in place of the test doubles, over guidance work memory.
class VoiceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GUD_WorkMemory::Locate());
    GUD_VG_SetVoiceServices(&module_);
  }
  // Runs before the members are destroyed, so the services pointer is cleared while module_ still
  // exists.
  void TearDown() override { GUD_VG_SetVoiceServices(nullptr); }
  // Declared before module_ and so destroyed after it: the harness gives up work memory only once
  // the module is gone.
  GuidanceHarness harness_;
  GUD_VG_VoiceModule module_;
};

TEST_F(VoiceModuleTest, RealSentencesSayTheirFixedPhrasesAndTakeTheDirectionOfTheGuidePoint) {
  ErrorCapture errors;
  struct Row {
    const char* what;
    uint32_t sentence;
    uint16_t turnKind;
    uint32_t status;
    uint32_t elements;
    uint32_t direction;
  };
  // Only fixed phrases count as elements: sentence 9 has five items, yet 114 and 57 alone make the
  // 2. Its direction comes from the low part of turnKind, 0x8003 giving 3, and 23 stands for no
  // direction. In sentence 103 the failing placeholder leaves no elements at all, although the
  // fixed phrase 114 comes before it.
  const Row rows[] = {
      {"sentence 9: two phrases, the direction of its 0x101", 9, 0x8003, 0, 2, 3},
      {"a direction word of 16 gives 0", 9, 0x8010, 0, 2, 0},
      {"a direction word of 23 leaves none", 9, 0x8017, 0, 2, 23},
      {"the direction placeholder last", 1, 0x8005, 0, 1, 5},
      {"0x10E is a direction placeholder too", 154, 0x8002, 0, 2, 2},
      {"no direction placeholder keeps none", 112, 0x8004, 0, 1, 23},
      {"a placeholder without a class fails the sentence", 103, 0x8001, GUD_ERR_VOICE_SENTENCE, 0, 23},
  };
  for (const Row& row : rows) {
    WriteGuidePoint(4, 11);
    GUD_WorkMemory::GuideInfoEntry(4)->turnKind = row.turnKind;
    GUD_VG_GuidePointSentence sentence(4, nullptr);
    sentence.AddSentence(row.sentence);
    sentence.SetDistance(300);
    GUD_VG_VoiceData request(sentence.Clone());
    EXPECT_EQ(sentence.Expand(&request), row.status) << row.what;
    EXPECT_EQ(request.ElementCount(), row.elements) << row.what;
    EXPECT_EQ(sentence.Direction(), row.direction) << row.what;
  }
  // The errors of all rows are gathered in one capture, so this also proves that the six good rows
  // report nothing.
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_SENTENCE}));
}

TEST_F(VoiceModuleTest, TheBufferTakesSixteenPhrasesAndElementsAppendNone) {
  ErrorCapture errors;
  GUD_VG_VoiceBuffer buffer;
  uint32_t items[16];
  // Stops the test on any other count, as the loop below reads exactly six items.
  ASSERT_EQ(GUD_VG_VoiceTable().LookupSentence(13, items, 16), 6u);
  GUD_VG_GuidePointSentence sentence(4, nullptr);
  WriteGuidePoint(4, 11);
  for (uint32_t i = 0; i < 6; ++i) {
    GUD_VG_PhraseItem* element = sentence.MakeItem(items[i]);
    ASSERT_NE(element, nullptr) << i;
    EXPECT_EQ(element->Append(&buffer), 0u) << i;
    // MakeItem hands over a new object that the caller must delete.
    delete element;
  }
  std::vector<uint32_t> phrases;
  // A phrase of 0 marks the first unused slot. Of the six items appended, only the fixed phrases
  // 114 and 57 have taken one.
  for (uint32_t i = 0; i < 16 && buffer.SlotAt(i)->phrase != 0; ++i) {
    phrases.push_back(buffer.SlotAt(i)->phrase);
    EXPECT_EQ(buffer.SlotAt(i)->mark, GUD_VG_PHRASE_MARK);
  }
  EXPECT_EQ(phrases, (std::vector<uint32_t>{114, 57}));
  EXPECT_EQ(buffer.SlotAt(16), nullptr);

  // Fills slots 2 to 15 with phrases 202 to 215, which makes the next append the seventeenth.
  for (uint32_t i = 2; i < 16; ++i) EXPECT_EQ(GUD_VG_FixedPhraseItem(200 + i).Append(&buffer), 0u);
  EXPECT_EQ(buffer.FreeSlot(), nullptr);
  EXPECT_EQ(GUD_VG_FixedPhraseItem(300).Append(&buffer), GUD_ERR_VOICE_LIST_FULL);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_LIST_FULL}));
  buffer.Clear();
  EXPECT_EQ(buffer.FreeSlot(), buffer.SlotAt(0));
}

}  // namespace
