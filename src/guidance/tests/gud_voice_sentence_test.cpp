// Voice sentences: numbers and copies, the guide-point expansion through the phrase elements, the
// direct and arrival expansions, and the driving time.
#include <gtest/gtest.h>

#include <vector>

#include "guidance/gud_route_task.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

// Follows voice sentences from their numbers to the elements a request will speak. Expand looks up
// each number, turns the items into phrases and adds elements to the request; guide-point
// sentences collect the phrases in a buffer first, while direct and arrival sentences add phrase
// elements that Phrases can read back. The arrival sentence takes its words from the driving time,
// whose day arithmetic is checked on its own at the end. This helper leaves seconds and weekday at
// zero and accepts impossible values, which the bad-clock rows rely on.
SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi) {
  SYSTEMTIME t = {};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  return t;
}

// The phrases of a request's phrase elements, in order.
std::vector<uint32_t> Phrases(GUD_VG_VoiceData& request) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < request.ElementCount(); ++i) {
    // Elements of other classes are skipped without notice, so the result may be shorter than
    // ElementCount.
    if (auto* e = dynamic_cast<GUD_VG_PhraseOutElement*>(request.Element(i))) out.push_back(e->Phrase());
  }
  return out;
}

TEST(VoiceSentence, AFifthNumberIsDroppedAndACloneStartsWithoutDirection) {
  GUD_VG_GuidePointSentence sentence(3, nullptr);
  // The answer is the slot taken, 0 to 3; with all four in use it is -1 and the stored numbers
  // stay as they were.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(sentence.AddSentence(10 + i), i);
  EXPECT_EQ(sentence.AddSentence(99), -1);
  EXPECT_EQ(sentence.Number(3), 13u);
  sentence.SetDistance(300);
  sentence.SetKind(2);
  sentence.SetRequestId(7);
  sentence.SetDirection(18);
  GUD_VG_VoiceSentenceInfo* copy = sentence.Clone();
  EXPECT_EQ(copy->Number(0), 10u);
  EXPECT_EQ(copy->Number(3), 13u);
  EXPECT_EQ(copy->Distance(), 300);
  EXPECT_EQ(copy->Kind(), 2u);
  EXPECT_EQ(copy->RequestId(), 7u);
  // Direction is the one value not carried over: 18 was set, and the clone is back at 23, the
  // value for none. Its own expansion has to find it.
  EXPECT_EQ(copy->Direction(), 23u);
  EXPECT_EQ(static_cast<GUD_VG_GuidePointSentence*>(copy)->GuideNumber(), 3u);
  delete copy;
}

TEST(VoiceSentence, EveryPlaceholderIsServedByItsElementClass) {
  VoiceHarness voice;
  using C = GUD_VG_ElementClass;
  struct Row {
    uint16_t code;
    C elementClass;
  };
  // The 0x8000 bit does not always select another class: 0x0108 and 0x8108 share one, while 0x0101
  // and 0x8101 have one each. A new code therefore needs its own row.
  const Row rows[] = {
      {0x0100, C::E0100}, {0x0102, C::E0100}, {0x811E, C::E811E}, {0x0101, C::E0101}, {0x010D, C::E0101},
      {0x010E, C::E0101}, {0x010F, C::E0101}, {0x011D, C::E0101}, {0x8101, C::E8101}, {0x810D, C::E8101},
      {0x810E, C::E8101}, {0x810F, C::E8101}, {0x811D, C::E8101}, {0x0108, C::E0108}, {0x8108, C::E0108},
      {0x0119, C::E0119}, {0x0106, C::E0106}, {0x8106, C::E8106}, {0x0104, C::E0104}, {0x0109, C::E0109},
      {0x8109, C::E0109}, {0x0107, C::E0107}, {0x010C, C::E0107}, {0x8107, C::E0107}, {0x810C, C::E0107},
      {0x0103, C::E0103}, {0x8103, C::E0103}, {0x0114, C::E0114}, {0x8114, C::E0114}, {0x011C, C::E011C},
      {0x0120, C::E0120}, {0x0105, C::E0105},
  };
  GUD_VG_GuidePointSentence sentence(5, nullptr);
  sentence.SetDistance(420);
  for (const Row& row : rows) {
    voice.services.made.clear();
    GUD_VG_PhraseItem* item = sentence.MakeItem(Placeholder(row.code));
    ASSERT_NE(item, nullptr) << std::hex << row.code;
    ASSERT_EQ(voice.services.made.size(), 1u);
    const MadeElement& made = voice.services.made[0];
    EXPECT_EQ(made.elementClass, row.elementClass) << std::hex << row.code;
    EXPECT_EQ(made.guideNumber, 5u);
    EXPECT_EQ(made.distance, 420);
    // Both distance codes reach their element as the one distance placeholder.
    EXPECT_EQ(made.placeholder, row.elementClass == C::E0100 ? 0xFFFF0100u : Placeholder(row.code));
    delete item;
  }
  // A code without a class gives null, not a default item, and the caller has to turn that into a
  // failed sentence.
  for (uint16_t unknown : {0x010A, 0x010B, 0x0122, 0xFFF5, 0xFFF6}) {
    EXPECT_EQ(sentence.MakeItem(Placeholder(unknown)), nullptr) << std::hex << unknown;
  }
  GUD_VG_PhraseItem* fixed = sentence.MakeItem(114);
  ASSERT_NE(dynamic_cast<GUD_VG_FixedPhraseItem*>(fixed), nullptr);
  delete fixed;
}

TEST(VoiceSentence, AGuidePointSentenceExpandsIntoOneBufferElementPerPhrase) {
  VoiceHarness voice;
  ErrorCapture errors;
  SyntheticSentenceTable table;
  table.Set(9, {114, Placeholder(0x100), Placeholder(0x101), Placeholder(0x103), 57});
  table.Set(30, {31, 32});
  table.Set(40, {114, Placeholder(0x10A)});
  voice.services.UseTable(table);
  voice.services.direction[Placeholder(0x101)] = 18;
  struct Row {
    const char* what;
    std::vector<uint32_t> numbers;
    uint32_t status;
    std::vector<uint32_t> phrases;  // the phrase list as it was dropped
    uint32_t elements;
    uint32_t direction;
  };
  // Sentence 9 has five items, but the three placeholder doubles append nothing, so 114 and 57
  // remain and give two elements. Failure is all or nothing for the request: sentence 40 has
  // already put 114 into the list when 0x10A fails, yet no element is added.
  const Row rows[] = {
      {"fixed phrases and placeholders, direction from its element", {9}, 0, {114, 57}, 2, 18},
      {"two numbers in slot order, fixed phrases only", {30, 30}, 0, {31, 32, 31, 32}, 4, 23},
      {"a placeholder without a class fails the sentence", {40}, GUD_ERR_VOICE_SENTENCE, {114}, 0, 23},
      {"a number the table lacks fails the sentence", {18}, GUD_ERR_VOICE_SENTENCE, {}, 0, 23},
  };
  for (const Row& row : rows) {
    GUD_VG_GuidePointSentence sentence(2, nullptr);
    for (uint32_t n : row.numbers) sentence.AddSentence(n);
    GUD_VG_VoiceData request(sentence.Clone());
    voice.services.lists.clear();
    EXPECT_EQ(sentence.Expand(&request), row.status) << row.what;
    // One list serves the whole sentence however many numbers it has, and it is dropped on failure
    // too.
    ASSERT_EQ(voice.services.lists.size(), 1u) << row.what;
    EXPECT_EQ(voice.services.lists[0], row.phrases) << row.what;
    EXPECT_EQ(request.ElementCount(), row.elements) << row.what;
    // Read from the sentence that was expanded; the request's clone was made before and does not
    // learn the direction here.
    EXPECT_EQ(sentence.Direction(), row.direction) << row.what;
  }
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_SENTENCE, GUD_ERR_VOICE_SENTENCE}));
}

TEST(VoiceSentence, PhraseItemsAppendUntilTheListIsFull) {
  VoiceHarness voice;
  ErrorCapture errors;
  SyntheticSentenceTable table;
  table.Set(50, {1, 2, 3});
  voice.services.UseTable(table);
  voice.services.bufferSlots = 2;
  GUD_VG_GuidePointSentence sentence(2, nullptr);
  sentence.AddSentence(50);
  GUD_VG_VoiceData request(sentence.Clone());
  // Three phrases meet two slots. The third append fails, and the two that fitted are not turned
  // into elements either.
  EXPECT_EQ(sentence.Expand(&request), GUD_ERR_VOICE_LIST_FULL);
  EXPECT_EQ(request.ElementCount(), 0u);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_VOICE_LIST_FULL}));

  // A table element appends every phrase of the detail entry its class selects, with mark 16.
  class Detail : public GUD_VG_TablePhraseItem {
   public:
    using GUD_VG_TablePhraseItem::GUD_VG_TablePhraseItem;
    uint32_t SelectIndex() override { return 3; }
  };
  // The size is raised before the next buffer is made, so both detail phrases fit.
  voice.services.bufferSlots = 16;
  // The key pairs the placeholder with the index from SelectIndex, so 0x106 and 3 lead to 272 and
  // 273.
  voice.services.details[{Placeholder(0x106), 3}] = {272, 273};
  GUD_VG_VoiceBuffer* list = voice.services.NewVoiceBuffer();
  Detail detail(2, Placeholder(0x106));
  EXPECT_EQ(detail.Append(list), 0u);
  EXPECT_EQ(list->SlotAt(0)->phrase, 272u);
  EXPECT_EQ(list->SlotAt(1)->phrase, 273u);
  EXPECT_EQ(list->SlotAt(1)->mark, 16u);
  EXPECT_EQ(list->SlotAt(2)->phrase, 0u);
  delete list;
}

TEST(VoiceSentence, ADirectSentenceSaysMarkedPhrasesAndSkipsTheSkipValue) {
  VoiceHarness voice;
  SyntheticSentenceTable table;
  table.Set(60, {114, 0xEEEEEEEEu, 136});
  table.Set(61, std::vector<uint32_t>(17, 5));
  voice.services.UseTable(table);
  struct Row {
    const char* what;
    std::vector<uint32_t> slots;  // sentence numbers, or phrases marked 0xF0000000
    std::vector<uint32_t> phrases;
  };
  // Unlike a guide-point sentence, a direct one answers 0 even when a number cannot be expanded.
  // It stops there and keeps what it has: in the third row phrase 1 stays, 61 with its 17 items
  // ends the work, and 60 is not reached.
  const Row rows[] = {
      {"sentence items without the skip value", {60}, {114, 136}},
      {"a marked phrase, then a sentence", {0xF0000508u, 60}, {0x508, 114, 136}},
      {"a record of more than 16 items ends the expansion", {0xF0000001u, 61, 60}, {1}},
      {"a missing number ends the expansion", {18, 60}, {}},
  };
  for (const Row& row : rows) {
    GUD_VG_DirectSentence sentence(nullptr);
    for (uint32_t n : row.slots) {
      if ((n & 0xF0000000u) == 0xF0000000u) sentence.AddPhrase(n & 0x0FFFFFFFu);
      else sentence.AddSentence(n);
    }
    GUD_VG_VoiceData request(sentence.Clone());
    EXPECT_EQ(sentence.Expand(&request), 0u) << row.what;
    EXPECT_EQ(Phrases(request), row.phrases) << row.what;
  }
}

TEST(VoiceSentence, TheArrivalSentenceSaysTheDrivingTime) {
  VoiceHarness voice;
  TourTimeDouble tour;
  TrigControlDouble control;
  GUD_RouteTask task;
  task.SetTourTime(&tour);
  struct Row {
    const char* what;
    bool started;
    SYSTEMTIME start;
    SYSTEMTIME now;
    std::vector<uint32_t> phrases;
  };
  // The hour phrase fits 0x10089 plus the hours and the minute phrase 0x10203 plus the minutes: 1
  // h 25 gives 0x1008A and 0x1021C, and 30 min gives 0x10221 with no hour phrase. From 24 h on,
  // 0x102A1 replaces both. When the time is zero or cannot be computed, 0x102A2 is said alone and
  // the expansion still succeeds.
  const Row rows[] = {
      {"1 h 25 min", true, Time(2026, 5, 3, 10, 0), Time(2026, 5, 3, 11, 25), {0x102A0, 0x1008A, 0x1021C, 0x102A2}},
      {"2 h exactly", true, Time(2026, 5, 3, 10, 0), Time(2026, 5, 3, 12, 0), {0x102A0, 0x1008B, 0x1023F, 0x102A2}},
      {"24 h or more", true, Time(2026, 5, 3, 10, 0), Time(2026, 5, 6, 9, 0), {0x102A0, 0x102A1, 0x102A2}},
      {"across midnight", true, Time(2026, 5, 3, 23, 50), Time(2026, 5, 4, 0, 20), {0x102A0, 0x10221, 0x102A2}},
      {"no time at all", true, Time(2026, 5, 3, 10, 0), Time(2026, 5, 3, 10, 0), {0x102A2}},
      {"tour never started", false, {}, Time(2026, 5, 3, 10, 0), {0x102A2}},
      {"a bad clock", true, Time(2026, 5, 3, 10, 0), Time(2026, 13, 3, 10, 0), {0x102A2}},
  };
  for (const Row& row : rows) {
    tour.started = row.started;
    tour.start = row.start;
    voice.harness.clock.time = row.now;
    GUD_VG_ArrivalSentence sentence(&control, &task);
    sentence.SetKind(4);
    GUD_VG_VoiceData request(sentence.Clone());
    EXPECT_EQ(sentence.Expand(&request), 0u) << row.what;
    EXPECT_EQ(Phrases(request), row.phrases) << row.what;
  }
  GUD_VG_ArrivalSentence sentence(&control, &task);
  // The count of 1 also shows that the expansions above did not end the tour time; Done alone
  // does.
  sentence.Done();
  EXPECT_EQ(control.tourTimeEnds, 1u);
}

TEST(VoiceSentence, DrivingTimeKeepsItsUnsignedDayArithmetic) {
  struct Row {
    const char* what;
    SYSTEMTIME start;
    SYSTEMTIME now;
    bool ok;
    uint32_t hours;
    uint32_t minutes;
  };
  // One day of difference is added as 24 h: 22:00 to 23:00 next day is 25 h. Two days or more give
  // a flat 24 h 0 min, even when 47 h have passed. An hour back on the same day wraps in 32 bits:
  // 4294967296 - 60 minutes is 71582787 h and 16 min, and it counts as valid, so callers must
  // expect huge hours. An earlier date is refused.
  const Row rows[] = {
      {"across midnight", Time(2026, 5, 3, 23, 50), Time(2026, 5, 4, 0, 20), true, 0, 30},
      {"month end: 31 + 1 - 31 is one day", Time(2026, 1, 31, 22, 0), Time(2026, 2, 1, 23, 0), true, 25, 0},
      {"leap February: (3 - 2) x 29 + 1 - 28 is two days", Time(2024, 2, 28, 10, 0), Time(2024, 3, 1, 9, 0), true, 24, 0},
      {"plain February into March", Time(2026, 2, 28, 23, 0), Time(2026, 3, 1, 1, 0), true, 2, 0},
      {"31 December to 1 January", Time(2025, 12, 31, 23, 30), Time(2026, 1, 1, 0, 15), true, 0, 45},
      {"two days", Time(2026, 5, 3, 10, 0), Time(2026, 5, 5, 9, 0), true, 24, 0},
      {"a year later", Time(2024, 5, 3, 10, 0), Time(2026, 5, 3, 10, 0), true, 24, 0},
      {"clock set back an hour", Time(2026, 5, 3, 10, 0), Time(2026, 5, 3, 9, 0), true, 71582787, 16},
      {"clock set back a day", Time(2026, 5, 3, 10, 0), Time(2026, 5, 2, 10, 0), false, 0, 0},
      {"clock set back a month", Time(2026, 5, 3, 10, 0), Time(2026, 4, 3, 10, 0), false, 0, 0},
      {"clock set back a year", Time(2026, 5, 3, 10, 0), Time(2025, 5, 3, 10, 0), false, 0, 0},
      {"tour never started", SYSTEMTIME{}, Time(2026, 5, 3, 10, 0), false, 0, 0},
      {"start minute 60", Time(2026, 5, 3, 10, 60), Time(2026, 5, 3, 11, 0), false, 0, 0},
  };
  for (const Row& row : rows) {
    uint32_t h = 0;
    uint32_t m = 0;
    EXPECT_EQ(GUD_VG_DrivingTime(row.start, row.now, &h, &m), row.ok) << row.what;
    // After a refusal the hours and minutes are not checked, so callers should not rely on them.
    if (!row.ok) continue;
    EXPECT_EQ(h, row.hours) << row.what;
    EXPECT_EQ(m, row.minutes) << row.what;
  }
  EXPECT_TRUE(GUD_VG_IsLeapYear(2000));
  // A century year is a leap year only when 400 divides it: 2000 is, 1900 is not.
  EXPECT_FALSE(GUD_VG_IsLeapYear(1900));
  EXPECT_TRUE(GUD_VG_IsLeapYear(2024));
}

}  // namespace
