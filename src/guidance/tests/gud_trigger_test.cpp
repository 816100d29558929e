// Guidance triggers: the built-in definitions and rows, the records made for each class of kind
// word, the code rules, and the trigger data of one guide point.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/voice_doubles.h"

namespace {

// Checks the path from a guide point's kind word to its trigger records, and from those records to
// the triggers used up as the distance shrinks. The first fixture loads a trigger table, reads
// records through it and runs the code rules on them. The second adds an initialised route task
// and doubles for the trigger points and the control, and builds the trigger data of one guide
// point. Guide points, crossing items and engine state live in shared memory and are addressed by
// index, so a test must write its points before it asks the table or the data about them. Expected
// results are mostly tables of rows whose first field names the case in a failure message.
constexpr int32_t N = GUD_TP_NO_DISTANCE;

// The parts of a trigger record that the tests compare, with the codes as a vector so that a row
// can list them as literals.
struct Rec {
  uint32_t flags;
  int32_t distance;
  std::vector<uint32_t> codes;
};

// Turns a record into text so that a failed comparison prints readable values: flags 0x20,
// distance 300 and code 46 give "{0x20, 300, [46]}". The switch back to std::dec is needed because
// std::hex stays in force on the stream; without it 300 would print as 12c.
std::string Show(const Rec& r) {
  std::ostringstream o;
  o << std::hex << "{0x" << r.flags << std::dec << ", " << r.distance << ", [";
  for (size_t i = 0; i < r.codes.size(); ++i) o << (i ? " " : "") << r.codes[i];
  o << "]}";
  return o.str();
}

// Copies just the first codeCount codes, so whatever the record holds in its remaining slots plays
// no part in a comparison.
Rec FromRecord(const GUD_TP_TrigRecord& r) {
  return {r.flags, r.distance, std::vector<uint32_t>(r.codes, r.codes + r.codeCount)};
}

class Triggers : public ::testing::Test {
 protected:
  void SetUp() override { table.LoadDefinitions(); }
  // Reads the kind word from work memory, asks the table how many triggers it has, and makes them
  // by index from 0. The guide point, and the one after it where the kind word refers to it, must
  // be written before the call.
  std::vector<std::string> Records(uint16_t guide) {
    std::vector<std::string> out;
    const uint16_t count = table.CountTriggers(GUD_WorkMemory::GuideInfoEntry(guide)->guidePointKind);
    for (uint16_t i = 0; i < count; ++i) {
      GUD_TP_TrigRecord r;
      EXPECT_TRUE(table.MakeTrigger(guide, i, &r));
      out.push_back(Show(FromRecord(r)));
    }
    return out;
  }
  // Declared before the table, so it is constructed first and destroyed last.
  VoiceHarness voice;
  GUD_TP_TrigTable table;
};

std::vector<std::string> Shown(const std::vector<Rec>& recs) {
  std::vector<std::string> out;
  for (const Rec& r : recs) out.push_back(Show(r));
  return out;
}

TEST_F(Triggers, DefinitionsAreTheBuiltInOnes) {
  // Indexed by definition id. Code 0 marks an id for which GetDefinition returns false, yet the
  // flags are still filled in: id 22 has code 0 and flags 0xA5, and both are checked.
  const uint32_t codes[68] = {0,   9,   5,   29,  17,  17,  41,  11,  7,   31,  5,   13,  33,  8,   16,  36,  23,
                              23,  47,  21,  0,   125, 0,   0,   127, 128, 128, 129, 130, 130, 131, 46,  0,   99,
                              0,   0,   127, 132, 132, 133, 134, 134, 135, 100, 18,  18,  42,  19,  19,  43,  20,
                              20,  44,  24,  24,  48,  26,  136, 155, 96,  155, 1,   25,  155, 17,  41,  155, 154};
  const uint32_t flags[68] = {
      0x0,     0xA0220, 0x10880, 0xD81,  0xA0220, 0x10080, 0x181, 0xA0220, 0x10880, 0x981, 0x60820, 0x10800,
      0x981,   0x60820, 0x10800, 0x981,  0x20,    0x80,    0x181, 0xA0,    0x0,     0x183, 0xA5,    0xA5,
      0x1,     0xA5,    0xA5,    0x1,    0xA5,    0xA5,    0x1,   0x20,    0x0,     0x9,   0xA5,    0x85,
      0x9,     0xA5,    0x85,    0x9,    0xA5,    0x85,    0x9,   0x9,     0x20,    0x0,   0x181,   0x20,
      0x0,     0x340181, 0x20,   0x0,    0x181,   0xA5,    0xA5,  0x10,    0x10,    0x10,  0x2,     0x40,
      0xA0220, 0x10880, 0xD81,   0xA0220, 0x10080, 0x181,  0x20,  0x10};
  // Opened before the loop, so the single error expected at the end also proves that the ids with
  // code 0 report nothing.
  ErrorCapture errors;
  for (uint32_t id = 0; id < 68; ++id) {
    GUD_TP_TrigDef d;
    EXPECT_EQ(table.GetDefinition(id, &d), codes[id] != 0) << id;
    EXPECT_EQ(d.code, codes[id]) << id;
    EXPECT_EQ(d.flags, flags[id]) << id;
  }
  GUD_TP_TrigDef d;
  // 68 is the first id past the table. Unlike an id with code 0, it reports GUD_ERR_TRIG_ID.
  EXPECT_FALSE(table.GetDefinition(68, &d));
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_TRIG_ID}));
}

TEST_F(Triggers, EachClassOfKindWordGetsItsRecords) {
  struct Row {
    const char* what;
    uint16_t kindWord;
    uint16_t nextKindWord;
    std::vector<Rec> records;
  };
  // The records differ from the bare definitions. For kind 11, definition 59 holds code 96 but the
  // opening record carries the kind's code 18, and definition 58 holds 155 but its record has no
  // code. Kind word bit 0x100 selects the long distances, 2000, 1000 and 500 instead of 700, 300
  // and 150. In 0x0414 bit 10 turns 29 into 53 and leaves the added 114 alone. In 0x2014 bit 13
  // brings in 146 for the next point's kind 11, at 300 m and 150 m, and moves the pass marker from
  // -20 to 0.
  const Row rows[] = {
      {"destination", 0x0001, 0, {{0x40, N, {22}}, {0x20, 300, {46}}, {0x9, 50, {99}}}},
      {"destination of the other kind", 0x0005, 0, {{0x40, N, {22}}, {0x20, 300, {46}}, {0x9, 50, {100}}}},
      {"via point", 0x0006, 0, {{0x40, N, {21}}, {0xA0, 500, {21}}, {0x183, 10, {125}}}},
      {"long-range via point: the pass marker at 30 m", 0x0106, 0,
       {{0x40, N, {21}}, {0xA0, 500, {21}}, {0x183, 30, {125}}}},
      {"kind 10", 0x000A, 0,
       {{0x40, N, {23}}, {0x20, 700, {23}}, {0x80, 300, {23}}, {0x181, 150, {47}}, {0x2, -20, {}}}},
      {"kind 11", 0x000B, 0,
       {{0x40, N, {18}}, {0x20, 700, {18}}, {0x0, 300, {18}}, {0x181, 150, {42}}, {0x2, -20, {}}}},
      {"kind 11, long range: its own row at the long distances", 0x010B, 0,
       {{0x40, N, {18}}, {0x20, 2000, {18}}, {0x0, 1000, {18}}, {0x181, 500, {42}}, {0x2, -20, {}}}},
      {"kind 12", 0x000C, 0,
       {{0x40, N, {19}}, {0x20, 700, {19}}, {0x0, 300, {19}}, {0x340181, 150, {43}}, {0x2, -20, {}}}},
      {"kind 15", 0x000F, 0,
       {{0x40, N, {17}}, {0xA0220, 700, {17, 101}}, {0x10080, 300, {17}}, {0x181, 150, {41}}, {0x2, -20, {}}}},
      {"kind 16", 0x0010, 0,
       {{0x40, N, {3}}, {0xA0220, 700, {11, 101}}, {0x10880, 300, {7, 114}}, {0x981, 150, {31, 114}}, {0x2, -20, {}}}},
      {"kind 19", 0x0013, 0,
       {{0x40, N, {4}}, {0x60820, 700, {8, 114}}, {0x10800, 300, {16, 114}}, {0x981, 150, {36, 114}}, {0x2, -20, {}}}},
      {"other kind", 0x0014, 0,
       {{0x40, N, {1}},
        {0xA0220, 700, {9, 101}},
        {0x10880, 300, {5, 114}},
        {0xD81, 150, {29, 114}},
        {0x10, 30, {48}},
        {0x2, -20, {}}}},
      {"other kind, long range", 0x0114, 0,
       {{0x40, N, {13}}, {0x60820, 2000, {5, 114}}, {0x10800, 1000, {13, 114}}, {0x981, 500, {33, 114}}, {0x2, -20, {}}}},
      {"bits 10-12 remap the first code of flag 0x100", 0x0414, 0,
       {{0x40, N, {1}},
        {0xA0220, 700, {9, 101}},
        {0x10880, 300, {5, 114}},
        {0xD81, 150, {53, 114}},
        {0x10, 30, {48}},
        {0x2, -20, {}}}},
      {"bits 13-15 add the next point's code and move the pass marker", 0x2014, 0x000B,
       {{0x40, N, {1}},
        {0xA0220, 700, {9, 101}},
        {0x10880, 300, {5, 114, 146}},
        {0xD81, 150, {29, 114, 146}},
        {0x10, 30, {48}},
        {0x2, 0, {}}}},
  };
  for (const Row& row : rows) {
    // Both points are rewritten for each row because the records of point 4 can depend on the kind
    // word of point 5. Crossing flag 0x8 has bit 3 set, with which VariantCode leaves a code such
    // as 9 as it is; without it 9 would become 1.
    WriteGuidePoint(4, row.kindWord, 0x8);
    WriteGuidePoint(5, row.nextKindWord, 0x8);
    EXPECT_EQ(table.CountTriggers(row.kindWord), row.records.size()) << row.what;
    EXPECT_EQ(Records(4), Shown(row.records)) << row.what;
  }
}

TEST_F(Triggers, CodeMappingsAreComplete) {
  struct KindRow {
    uint16_t kindWord;
    uint32_t kindCode;
    uint32_t extraAsNext;  // ExtraCode with this kind word as the next point's, after a kind-20 point
  };
  // The extra code is not the kind code plus a fixed offset: 22 goes with 150 (128 more), 3 with
  // 143 (140 more) and 1 with 137 (136 more). Kinds 2 and 7 get the same codes as kind 20. The
  // long-range bit changes the result for kind 20 (0x114) but not for kind 11 (0x10B).
  const KindRow kinds[] = {{1, 22, 150},     {5, 22, 150},     {6, 21, 149},     {10, 23, 151},
                           {11, 18, 146},    {12, 19, 147},    {13, 20, 148},    {15, 17, 145},
                           {16, 3, 143},     {19, 4, 144},     {20, 1, 137},     {0x114, 13, 142},
                           {0x10B, 18, 146}, {0x2, 1, 137},    {0x7, 1, 137}};
  for (const KindRow& k : kinds) {
    EXPECT_EQ(GUD_TP_TrigTableBase::KindCode(k.kindWord), k.kindCode) << std::hex << k.kindWord;
    EXPECT_EQ(GUD_TP_TrigTableBase::ExtraCode(20, k.kindWord), k.extraAsNext) << std::hex << k.kindWord;
  }
  // The current point's kind matters too: the same next kind 20 gives 141 after kind 15, but 137
  // after kind 20.
  EXPECT_EQ(GUD_TP_TrigTableBase::ExtraCode(15, 20), 141u);

  // Each listed code moves up by 24, but the range has gaps: 26, 30, 34, 38 and 46 stay as they
  // are. A plain range check in RemapCode would therefore fail here.
  const uint32_t remapped[][2] = {{25, 49}, {27, 51}, {28, 52}, {29, 53}, {31, 55}, {32, 56}, {33, 57},
                                  {35, 59}, {36, 60}, {37, 61}, {39, 63}, {40, 64}, {41, 65}, {42, 66},
                                  {43, 67}, {44, 68}, {45, 69}, {47, 71}};
  // Going through all codes below 160 also shows that a result is not remapped again: 25 becomes
  // 49, and 49 stays 49.
  for (uint32_t code = 0; code < 160; ++code) {
    uint32_t expected = code;
    for (const auto& p : remapped) {
      if (p[0] == code) expected = p[1];
    }
    EXPECT_EQ(GUD_TP_TrigTableBase::RemapCode(code), expected) << code;
  }

  // Variants: with the crossing item's bit 3 the "+8" codes stay, without it they drop by 8; codes
  // 80-87 look at the next guide point's item.
  WriteGuidePoint(2, 20, 0x8);
  WriteGuidePoint(3, 20, 0x0);
  WriteGuidePoint(4, 20, 0x8);
  // The three points make the two rules separable. Point 2 has bit 3 but its successor does not,
  // so 80 becomes 72 while 33 stays. Point 3 lacks the bit but its successor has it, so 33 becomes
  // 25 while 80 stays.
  for (uint32_t code = 0; code < 100; ++code) {
    const bool own = (code >= 9 && code <= 16) || (code >= 33 && code <= 40) || (code >= 57 && code <= 64);
    const bool next = code >= 80 && code <= 87;
    EXPECT_EQ(table.VariantCode(2, code), next ? code - 8 : code) << code;
    EXPECT_EQ(table.VariantCode(3, code), own ? code - 8 : code) << code;
  }
}

TEST_F(Triggers, LaneDoubleAndSubstitutionRulesAddOrChangeCodes) {
  struct Row {
    const char* what;
    uint32_t flags;
    std::vector<uint32_t> codes;
    int16_t laneCount;
    uint16_t lane1;
    uint16_t lane2;
    uint16_t crossingFlags;
    uint8_t doubleFlag;
    uint8_t phraseOption;
    std::vector<uint32_t> after;
  };
  // When both lane values are 1 the second one decides, giving 153 rather than 152, and a lane
  // count of 0 adds nothing whatever the values are. Flags 0x800 and 0x200 together add one code,
  // 114, not both. Under 0x400, codes 29 and 25 become 118 while 53 and 49 become 119.
  const Row rows[] = {
      {"lane: second value 1", 0, {43}, 2, 1, 1, 0x8, 0, 0, {43, 153}},
      {"lane: first value 1", 0, {43}, 2, 1, 0, 0x8, 0, 0, {43, 152}},
      {"lane: neither", 0, {43}, 2, 0, 0, 0x8, 0, 0, {43, 102}},
      {"no lanes", 0, {43}, 0, 1, 1, 0x8, 0, 0, {43}},
      {"0x800 before 0x200", 0xA00, {5}, 0, 0, 0, 0x8, 0, 0, {5, 114}},
      {"0x200", 0x200, {5}, 0, 0, 0, 0x8, 0, 0, {5, 101}},
      {"0x400 with the item's bit 10", 0x400, {29, 25, 53, 49, 30}, 0, 0, 0, 0x408, 0, 0, {118, 118, 119, 119, 30}},
      {"0x400 without the item's bit", 0x400, {29, 53}, 0, 0, 0, 0x8, 0, 0, {29, 53}},
      {"double point with the phrase option", 0, {48, 5}, 0, 0, 0, 0x8, 1, 1, {154, 5}},
      {"double point without the option", 0, {48}, 0, 0, 0, 0x8, 1, 0, {48}},
      {"a seventh code is dropped", 0x800, {1, 2, 3, 4, 5, 6}, 0, 0, 0, 0x8, 0, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (const Row& row : rows) {
    WriteGuidePoint(6, 20, row.crossingFlags);
    GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(6);
    entry->laneCount = row.laneCount;
    entry->laneValue1 = row.lane1;
    entry->laneValue2 = row.lane2;
    GUD_WorkMemory::CrossingItem(6)->doubleFlag = row.doubleFlag;
    // Set for every row because this is shared engine state, and a value left by the double point
    // row would carry over into the next one.
    GUD_State().phraseOption = row.phraseOption;
    GUD_TP_TrigRecord record = {};
    record.flags = row.flags;
    for (uint32_t c : row.codes) record.codes[record.codeCount++] = c;
    // Created inside the loop so that each row counts its own errors.
    ErrorCapture errors;
    // AddCodes appends and ReplaceCodes changes codes in place; the expected lists are the result
    // of both, run in this order.
    table.AddCodes(6, &record);
    table.ReplaceCodes(6, &record);
    EXPECT_EQ(std::vector<uint32_t>(record.codes, record.codes + record.codeCount), row.after) << row.what;
    // Six codes fill the record, so the row with six is the one where adding 114 must fail: the
    // codes stay unchanged and one error is reported.
    EXPECT_EQ(errors.Codes().size(), row.codes.size() == 6 ? 1u : 0u) << row.what;
    if (row.codes.size() == 6) {
      EXPECT_EQ(errors.Codes()[0], GUD_ERR_TRIG_CODES);
    }
  }
}

TEST_F(Triggers, TheLastSentenceIsTheLastSpokenTriggerBeforeTheIndex) {
  WriteGuidePoint(7, 0x000B, 0x8);
  WriteGuidePoint(8, 0x000B, 0x8);
  struct Row {
    uint16_t index;
    std::vector<uint32_t> codes;
  };
  // Row of kind 11: 59 (18), 44 (18), 45 (18), 46 (42), 58 (silent); counted from 1.
  const Row rows[] = {{0, {18}}, {1, {18}}, {4, {42}}, {5, {42}}, {9, {42}}};
  // Index 0 still gives the opening's sentence. Index 5 lands on the silent pass marker and falls
  // back to 42, and index 9, beyond the five triggers, does the same.
  for (const Row& row : rows) {
    GUD_TP_SentencePart part = {};
    ASSERT_TRUE(table.MakeLastSentence(7, row.index, &part)) << row.index;
    EXPECT_EQ(std::vector<uint32_t>(part.codes, part.codes + part.codeCount), row.codes) << row.index;
  }
}

// --- Trigger data ---

class TriggerData : public Triggers {
 protected:
  // The base set-up runs first. The trigger data is handed the task, so the task has to be
  // initialised and own a table by then; if the assertion fails, gtest skips the test body.
  void SetUp() override {
    Triggers::SetUp();
    task.Init();
    ASSERT_NE(task.GetTrigTable(), nullptr);
  }
  // Creates the data and builds it in one step. The caller owns the result, which refers to the
  // fixture's task and control and so must not outlive the test.
  std::unique_ptr<GUD_TP_TrigData> Build(uint16_t guide, int32_t distance) {
    auto data = std::make_unique<GUD_TP_TrigData>(&task, &control, guide);
    const uint32_t position[2] = {1, 2};
    data->Build(position, distance);
    return data;
  }
  // Members are destroyed in reverse order, so the point and control doubles outlive the task.
  TrigPoints points;
  TrigControlDouble control;
  GUD_RouteTask task;
};

TEST_F(TriggerData, TheOpeningTriggerTakesTheBuildDistanceAndFarPointsSayTheFarSentence) {
  struct Row {
    int32_t distance;
    std::vector<uint32_t> openingCodes;
  };
  // The limit is exclusive: a build distance of 10000 still says the kind's own sentence, 18, and
  // 10001 is the first to say 97.
  const Row rows[] = {{1200, {18}}, {10000, {18}}, {10001, {97}}, {12000, {97}}};
  for (const Row& row : rows) {
    WriteGuidePoint(1, 0x000B, 0x8);
    points.made.clear();
    auto data = Build(1, row.distance);
    ASSERT_EQ(data->Count(), 5u);
    // Fatal on purpose, since the lines below index into the list. The list was cleared for this
    // row, so it holds just the records of this build.
    ASSERT_EQ(points.made.size(), 5u);
    // The table gives the opening no distance of its own (N); the build distance takes that place.
    EXPECT_EQ(points.made[0].distance, row.distance);
    EXPECT_EQ(FromRecord(points.made[0]).codes, row.openingCodes) << row.distance;
    EXPECT_EQ(points.itemKinds.back(), 2u);
    // A rebuild makes the records again with the stored distance, without the far sentence.
    points.made.clear();
    data->Rebuild();
    EXPECT_EQ(FromRecord(points.made[0]).codes, std::vector<uint32_t>{18}) << row.distance;
  }
}

TEST_F(TriggerData, TriggersAreConsumedInOrderAndThePassMarkerIsReported) {
  WriteGuidePoint(1, 0x000B, 0x8);
  auto data = Build(1, 900);
  std::vector<bool> passed;
  // The distances run past every trigger of kind 11: the opening at 900, then 700, 300, 150 and
  // the pass marker at -20. Four ordinary triggers report false and the marker reports true.
  for (int32_t d : {900, 800, 700, 650, 300, 150, 100, 0, -19, -20, -30}) {
    data->SetDistance(d);
    // One distance may use up more than one trigger, so checking goes on until the index stops
    // moving; without that break the loop would never end at a distance where nothing fires.
    while (data->CurrentIndex() < data->Count()) {
      const uint16_t before = data->CurrentIndex();
      const bool pass = data->CheckCurrent();
      if (data->CurrentIndex() == before) break;
      passed.push_back(pass);
    }
  }
  EXPECT_EQ(passed, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_FALSE(data->CheckCurrent());  // nothing left
}

TEST_F(TriggerData, HasRoomLeavesRoomForTheNextTriggerOrGuidePoint) {
  WriteGuidePoint(1, 0x000B, 0x8);  // 59 at 1000, 44 at 700, 45 at 300, 46 at 150 (late), 58
  WriteGuidePoint(2, 0x000B, 0x8);
  // With 0 returned the current trigger stays the opening, so every check below measures against
  // the same later trigger at 700 m.
  points.script = [](TrigPointDouble&, int32_t) { return 0; };  // nothing fires by itself
  auto data = Build(1, 1000);
  auto next = Build(2, 1400);
  control.window = {data.get(), next.get()};
  struct Row {
    const char* what;
    uint16_t speedTenth;  // the lead: items have no samples, so 5 s of speech
    int32_t distance;
    bool room;
  };
  // Opening trigger (current): no later... the 700 m trigger is later and has a sentence.
  const Row rows[] = {
      {"60 km/h: 700 + 150 <= 850", 600, 850, true},
      {"60 km/h: 700 + 150 > 849", 600, 849, false},
      {"90 km/h: 700 + 220 <= 920", 900, 920, true},
      {"90 km/h: 919", 900, 919, false},
      {"behind the point", 600, -1, false},
  };
  for (const Row& row : rows) {
    voice.SetSpeed(row.speedTenth);
    // The voice side takes the speed in tenths of km/h while HasRoom takes whole km/h, so 600
    // becomes 60. Each pair of rows sits on both sides of the limit, which itself still counts as
    // room.
    EXPECT_EQ(data->HasRoom(row.distance, row.speedTenth / 10), row.room) << row.what;
  }
  // With the items' lead at 0 the lead is 4 s of driving, 2 s for a short-lead trigger.
  voice.SetSpeed(0);
  EXPECT_TRUE(data->HasRoom(764, 60));   // 700 + 16 x 4
  EXPECT_FALSE(data->HasRoom(763, 60));
  EXPECT_TRUE(data->HasRoom(800, 90));   // 700 + 25 x 4
  EXPECT_FALSE(data->HasRoom(799, 90));
}

TEST_F(TriggerData, HasRoomOfAnOpeningWithoutLaterSentencesLooksAtTheNextGuidePoint) {
  WriteGuidePoint(1, 0x000B, 0x8);
  WriteGuidePoint(2, 0x000B, 0x8);
  voice.SetSpeed(0);  // the items' lead is 0, so the lead is 4 s of driving: 64 m at 60 km/h
  points.script = [](TrigPointDouble&, int32_t) { return 1; };
  auto next = Build(2, 1400);
  next->CheckCurrent();  // its opening is behind: its first trigger is now the one at 700 m
  // Only the opening and the silent pass marker of guide point 1 exist.
  points.make = [](const GUD_TP_TrigRecord& r) { return (r.flags & GUD_TP_OPENING) != 0 || r.codeCount == 0; };
  // Built after the filter is set, whereas the next point was built before it. The next point
  // therefore keeps all five triggers and this one has no spoken trigger after its opening.
  auto data = Build(1, 1000);
  struct Row {
    const char* what;
    std::vector<GUD_TP_TrigData*> window;
    int32_t nextDistance;
    bool room;
  };
  // With nothing left to say here, the limit comes from the next point's own distance: its trigger
  // at 700 m, 64 m of driving and a further 150 m make 914, and exactly 914 is still enough.
  const Row rows[] = {
      {"no next guide point", {data.get()}, 0, true},
      {"700 + 64 + 150 <= 914", {data.get(), next.get()}, 914, true},
      {"700 + 64 + 150 > 913", {data.get(), next.get()}, 913, false},
  };
  for (const Row& row : rows) {
    control.window = row.window;
    next->SetDistance(row.nextDistance);
    EXPECT_EQ(data->HasRoom(500, 60), row.room) << row.what;
  }
  // A next guide point whose triggers are all behind leaves room.
  for (int i = 0; i < 4; ++i) next->CheckCurrent();
  control.window = {data.get(), next.get()};
  next->SetDistance(0);
  // The one check made earlier and these four use up all five triggers of the next point, so even
  // a distance of 0 to it no longer takes room away.
  EXPECT_TRUE(data->HasRoom(500, 60));
}

TEST_F(TriggerData, RepeatLastSpeaksTheLastSentenceAgainAsAStandaloneRequest) {
  WriteGuidePoint(1, 0x000B, 0x8);
  points.script = [](TrigPointDouble&, int32_t) { return 1; };  // consumed silently
  struct Row {
    int32_t distance;
    uint16_t consumed;
    uint32_t sentence;
  };
  // The repeated sentence follows from how many triggers were used up: two leave the 700 m
  // trigger's 18, four leave the 150 m trigger's 42. With just the opening used up, the far limit
  // applies again, 18 at 10000 and 97 at 10001.
  const Row rows[] = {{650, 2, 18}, {120, 4, 42}, {10000, 1, 18}, {10001, 1, 97}};
  for (const Row& row : rows) {
    auto data = Build(1, row.distance);
    for (uint16_t i = 0; i < row.consumed; ++i) data->CheckCurrent();
    // The return value is ignored; what matters is that the next event popped belongs to the
    // repeat.
    voice.SpokenSentences();
    data->RepeatLast();
    GUD_Event event;
    ASSERT_TRUE(GUD_PopEvent(&event)) << row.distance;
    EXPECT_EQ(event.p1, row.sentence) << row.distance;
    // No new distance is set after the build, so the request carries the build distance.
    EXPECT_EQ(event.p2, static_cast<uint32_t>(row.distance));
  }
}

TEST_F(TriggerData, BothSideBranchesPassedInOneStepAreMarked) {
  struct Row {
    const char* what;
    uint16_t count;
    uint16_t ring[2];
    uint16_t marks[2];
    uint16_t start;
    uint16_t countAfter;
    uint16_t marksAfter[2];
  };
  // A branch is behind when its ring index is below the start, as 10 is below 20. Marks belong to
  // slots while the count says how many branches remain. After the far-first row, slot 1 is marked
  // and the count is 1, yet the open branch sits in slot 0. The last row continues from that
  // state: at 35 the branch at 30 is behind as well, which leaves count 0 and both marks set.
  const Row rows[] = {
      {"both behind", 2, {10, 12}, {0, 0}, 20, 0, {1, 1}},
      {"first behind", 2, {10, 30}, {0, 0}, 20, 1, {1, 0}},
      {"none behind", 2, {25, 30}, {0, 0}, 20, 2, {0, 0}},
      {"one branch only", 1, {10, 12}, {0, 0}, 20, 0, {1, 0}},
      {"the far branch first, the near one at a later step", 2, {30, 10}, {0, 0}, 20, 1, {0, 1}},
      {"the later step", 1, {30, 10}, {0, 1}, 35, 0, {1, 1}},
  };
  for (const Row& row : rows) {
    WriteGuidePoint(1, 0x000B, 0x8);
    GUD_ArrowItem* arrow = GUD_WorkMemory::ArrowItem(1);
    arrow->sideBranchCountCopy = row.count;
    // Both slots are written even when the count is 1, so the single-branch row can show that a
    // second slot that also lies behind stays unmarked.
    for (int i = 0; i < 2; ++i) {
      arrow->sideBranches[i].ringIndex = row.ring[i];
      arrow->sideBranches[i].passedMark = row.marks[i];
    }
    // No Build is needed here: marking works on the arrow item in work memory, not on the trigger
    // records.
    GUD_TP_TrigData data(&task, &control, 1);
    data.MarkPassedEntries(row.start, 0);
    EXPECT_EQ(arrow->sideBranchCountCopy, row.countAfter) << row.what;
    EXPECT_EQ(arrow->sideBranches[0].passedMark, row.marksAfter[0]) << row.what;
    EXPECT_EQ(arrow->sideBranches[1].passedMark, row.marksAfter[1]) << row.what;
  }
}

}  // namespace
